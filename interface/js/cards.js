// One card per document: its first page, what it is, its main metadata, its conversions and
// their results, and every message about it.

import {
  cancel,
  convert,
  dismiss_job,
  FORMAT_NAMES,
  is_active,
  is_converting,
  save_result,
} from "./conversion.js";
import { el, quoted, replace_content } from "./dom.js";
import {
  format_elapsed,
  format_pages,
  format_size,
  page_count,
  split_name,
  split_path,
  with_reason,
} from "./format.js";

const FORMAT_TITLES = { docx: "document Word (DOCX)", odt: "document OpenDocument (ODT)" };

const SUMMARY_FIELDS = [
  ["title", "Titre"],
  ["author", "Auteur"],
  ["subject", "Sujet"],
];

// A name cut in its middle when it does not fit, its extension always shown; `title` is its
// tooltip (the whole name unless told otherwise).
function cut_name(name, class_name, title = name) {
  const [start, end] = split_name(name);
  return el(
    "span",
    { class: `cut ${class_name}`, title },
    el("span", { class: "cut-start" }, start),
    el("span", { class: "cut-end" }, end),
  );
}

const format_badge = (format) =>
  el("span", { class: `format-badge format-${format}` }, FORMAT_NAMES[format]);

const encoded_size = (base64) =>
  Math.floor((base64.length * 3) / 4) - (base64.match(/=*$/)?.[0].length ?? 0);

export class Card {
  constructor(document_, { on_remove, on_properties, on_retry_metadata }) {
    this.document = document_;
    this.on_retry_metadata = on_retry_metadata;
    const id = `document-${document_.id}`;
    this.name = el("h3", { class: "card-name", id: `${id}-name` });
    this.facts = el("p", { class: "card-facts" });
    this.summary = el("div", { class: "card-summary" });
    this.thumbnail = el("div", { class: "thumbnail", "aria-hidden": "true" });
    this.convert_buttons = Object.keys(FORMAT_NAMES).map((format) =>
      el(
        "button",
        {
          type: "button",
          class: format === "docx" ? "button primary" : "button",
          "data-format": format,
          "aria-label": `Convertir en ${FORMAT_NAMES[format]}`,
          title: `Convertir en ${FORMAT_TITLES[format]}`,
          onclick: () => convert(this.document, format),
        },
        FORMAT_NAMES[format],
      ),
    );
    this.properties_button = el(
      "button",
      { type: "button", class: "button ghost", onclick: () => on_properties(this.document) },
      "Propriétés…",
    );
    this.jobs = el("ul", { class: "jobs", "aria-label": `Conversions de ${document_.name}` });
    this.element = el(
      "li",
      { class: "card", "data-document": document_.id },
      el(
        "article",
        { "aria-labelledby": `${id}-name` },
        el(
          "div",
          { class: "card-head" },
          this.thumbnail,
          el("div", { class: "card-title" }, this.name, this.facts),
          el(
            "button",
            {
              type: "button",
              class: "icon-button card-remove",
              title: "Retirer de la liste",
              "aria-label": `Retirer ${quoted(document_.name)} de la liste`,
              onclick: () => on_remove(this.document),
            },
            "×",
          ),
        ),
        el("div", { class: "card-summary-row" }, this.summary, this.properties_button),
        el(
          "div",
          { class: "card-actions" },
          el(
            "div",
            { class: "button-group", role: "group", "aria-label": "Convertir" },
            el("span", { class: "group-label", "aria-hidden": "true" }, "Convertir en"),
            this.convert_buttons,
          ),
        ),
        this.jobs,
      ),
    );
    this.update();
  }

  update() {
    const document_ = this.document;
    if (this.name_key !== document_.name) {
      this.name_key = document_.name;
      // The visible name may be cut; the heading's name is always the whole one.
      this.name.setAttribute("aria-label", document_.name);
      // The heading's own tooltip names the file's path.
      this.name.replaceChildren(cut_name(document_.name, "card-name-text", null));
    }
    this.name.title = document_.path || document_.name;
    const facts = [format_size(document_.size), format_pages(page_count(document_.metadata))];
    this.facts.textContent = facts.filter(Boolean).join(" · ");
    this.update_thumbnail();
    this.update_summary();
    for (const button of this.convert_buttons) {
      const running = is_converting(document_, button.dataset.format);
      button.disabled = running;
      button.setAttribute("aria-disabled", running ? "true" : "false");
    }
    this.properties_button.disabled = !document_.metadata;
    this.update_jobs();
  }

  // The first page once the program has drawn it; a plain badge until then, or when it cannot.
  update_thumbnail() {
    const picture = this.document.thumbnail;
    const key = picture ? "image" : "badge";
    if (this.thumbnail_key === key) return;
    this.thumbnail_key = key;
    this.thumbnail.classList.toggle("has-image", Boolean(picture));
    this.thumbnail.replaceChildren(
      picture
        ? el("img", {
            src: `data:image/png;base64,${picture.image}`,
            alt: "",
            width: picture.width,
            height: picture.height,
          })
        : el("span", { class: "file-badge" }, "PDF"),
    );
  }

  update_summary() {
    const { metadata, metadata_error, locked } = this.document;
    const key = metadata
      ? `ready:${JSON.stringify(SUMMARY_FIELDS.map(([field]) => metadata[field]))}`
      : metadata_error
        ? `error:${metadata_error}:${Boolean(locked)}`
        : "loading";
    if (this.summary_key === key) return;
    this.summary_key = key;
    if (metadata) {
      const rows = SUMMARY_FIELDS.filter(([field]) => metadata[field]).map(([field, label]) => [
        el("dt", {}, label),
        el("dd", { title: metadata[field] }, metadata[field]),
      ]);
      replace_content(this.summary, [
        rows.length
          ? el("dl", { class: "summary-list" }, rows)
          : el("p", { class: "muted" }, "Aucun titre, auteur ni sujet renseigné."),
      ]);
    } else if (metadata_error) {
      replace_content(
        this.summary,
        [
          el(
            "p",
            { class: "inline-error" },
            with_reason("Impossible de lire les propriétés", metadata_error),
          ),
          // Reading again cannot help a document locked by a password.
          locked
            ? null
            : el(
                "button",
                {
                  type: "button",
                  class: "button small",
                  onclick: () => this.on_retry_metadata(this.document),
                },
                "Relire",
              ),
        ],
        this.properties_button,
      );
    } else {
      replace_content(this.summary, [el("p", { class: "muted" }, "Lecture des propriétés…")]);
    }
  }

  update_jobs() {
    const jobs = Object.values(this.document.jobs || {});
    const present = new Set(jobs.map((job) => job.format));
    for (const row of [...this.jobs.children]) {
      if (!present.has(row.dataset.format)) row.remove();
    }
    for (const job of jobs) {
      let row = this.jobs.querySelector(`[data-format="${job.format}"]`);
      if (!row) {
        row = el("li", { class: "job", "data-format": job.format });
        this.jobs.append(row);
      }
      const shown = is_active(job) ? "active" : job.state;
      const key = JSON.stringify([shown, job.cancelling, job.saving, job.saved, job.note, job.error]);
      if (row.dataset.key !== key) {
        row.dataset.key = key;
        row.dataset.state = shown;
        const focus_here = this.element.contains(document.activeElement);
        replace_content(row, this.job_content(job), this.convert_buttons[0]);
        // Asked from this card: the password field takes the focus at once.
        if (job.state === "password" && focus_here) row.querySelector("input")?.focus();
      }
      if (is_active(job)) show_progress(row, job);
    }
  }

  job_content(job) {
    const format = FORMAT_NAMES[job.format];
    const document_ = this.document;
    const hide = () =>
      el(
        "button",
        {
          type: "button",
          class: "button small ghost",
          onclick: () => dismiss_job(document_, job.format),
        },
        "Masquer",
      );

    if (is_active(job)) {
      return [
        el(
          "div",
          { class: "job-line" },
          format_badge(job.format),
          el("span", { class: "job-label" }),
          el("span", { class: "job-elapsed", "data-started": job.started }),
        ),
        el(
          "div",
          { class: "job-progress" },
          el(
            "div",
            {
              class: "progress",
              role: "progressbar",
              "aria-label": `Conversion de ${document_.name} en ${format}`,
            },
            el("div", { class: "progress-bar" }),
          ),
          el(
            "button",
            {
              type: "button",
              class: "button small ghost",
              disabled: job.cancelling,
              "aria-label": `Annuler la conversion en ${format}`,
              onclick: () => cancel(document_, job.format),
            },
            job.cancelling ? "Annulation…" : "Annuler",
          ),
        ),
      ];
    }

    if (job.state === "failed") {
      return [
        el(
          "div",
          { class: "job-line" },
          format_badge(job.format),
          el("p", { class: "inline-error" }, with_reason("La conversion a échoué", job.error)),
        ),
        el(
          "div",
          { class: "job-buttons" },
          el(
            "button",
            { type: "button", class: "button small", onclick: () => convert(document_, job.format) },
            "Réessayer",
          ),
          hide(),
        ),
      ];
    }

    if (job.state === "cancelled") {
      return [
        el(
          "div",
          { class: "job-line" },
          format_badge(job.format),
          el("p", { class: "muted" }, "Conversion annulée."),
          el("div", { class: "job-buttons" }, hide()),
        ),
      ];
    }

    if (job.state === "password") {
      const field_id = `password-${document_.id}-${job.format}`;
      const input = el("input", {
        id: field_id,
        type: "password",
        class: "password-field",
        autocomplete: "off",
        placeholder: "Mot de passe",
      });
      return [
        el(
          "div",
          { class: "job-line" },
          format_badge(job.format),
          job.wrong
            ? el("p", { class: "inline-error", role: "alert" }, job.error)
            : el("p", {}, "Ce PDF est protégé par un mot de passe : saisissez-le pour le convertir."),
        ),
        el(
          "form",
          {
            class: "password-form",
            onsubmit: (event) => {
              event.preventDefault();
              if (input.value) convert(document_, job.format, input.value);
              else input.focus();
            },
          },
          el("label", { for: field_id, class: "visually-hidden" }, "Mot de passe"),
          input,
          el("button", { type: "submit", class: "button small primary" }, "Convertir"),
          hide(),
        ),
      ];
    }

    // Done: the result, its format and its size, then whether and where it is saved.
    const facts = [format_size(encoded_size(job.file))];
    if (job.saved) {
      // Where it went says more than its size once it is saved; the tooltip has the whole path.
      const folder = job.saved_path ? split_path(split_path(job.saved_path)[0])[1] : "";
      facts.splice(0, 1, folder ? `enregistré dans ${folder}` : "enregistré");
    } else if (job.note?.kind === "neutral") facts.push(job.note.text);
    else if (Number.isFinite(job.elapsed)) facts.push(`converti en ${format_elapsed(job.elapsed)}`);
    const action = job.saved ? "Enregistrer à nouveau" : "Enregistrer";
    return [
      el(
        "div",
        { class: "job-result" },
        format_badge(job.format),
        cut_name(job.filename, "job-file"),
        el(
          "span",
          { class: "job-facts muted", title: job.saved_path || facts.join(" · ") },
          facts.join(" · "),
        ),
        el(
          "button",
          {
            type: "button",
            class: job.saved ? "button small" : "button small primary",
            disabled: job.saving,
            "aria-label": `${action} ${job.filename}`,
            onclick: () => save_result(document_, job),
          },
          job.saving ? "Enregistrement…" : "Enregistrer",
        ),
      ),
      job.note?.kind === "error"
        ? el("p", { class: "inline-error job-note", role: "alert" }, job.note.text)
        : null,
    ];
  }
}

// What an active conversion shows: waiting, or the program's own words and pages done.
function show_progress(row, job) {
  const format = FORMAT_NAMES[job.format];
  const { done = 0, total = 0, message = "" } = job.progress || {};
  const label =
    job.state === "queued"
      ? `Conversion en ${format} en attente…`
      : message || `Conversion en ${format} en cours…`;
  row.querySelector(".job-label").textContent = label;
  row.dataset.phase = job.state;
  const bar = row.querySelector(".progress");
  const measured = job.state === "running" && total > 0;
  bar.classList.toggle("is-measured", measured);
  bar.classList.toggle("is-waiting", job.state !== "running" && job.state !== "starting");
  bar.firstElementChild.style.width = measured ? `${(100 * done) / total}%` : "";
  if (measured) {
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", String(total));
    bar.setAttribute("aria-valuenow", String(done));
    bar.setAttribute("aria-valuetext", label);
  } else {
    for (const name of ["aria-valuemin", "aria-valuemax", "aria-valuenow"]) bar.removeAttribute(name);
    bar.setAttribute("aria-valuetext", job.state === "queued" ? "en attente" : "en cours");
  }
  tick_elapsed(row);
}

// Keeps the elapsed time of conversions current; nothing is shown in their first second.
export function tick_elapsed(root) {
  for (const span of root.querySelectorAll(".job-elapsed")) {
    const elapsed = Date.now() - Number(span.dataset.started);
    if (elapsed < 1000) span.textContent = "";
    else span.textContent = elapsed < 10000 ? `${Math.floor(elapsed / 1000)} s` : format_elapsed(elapsed);
  }
}
