// One card per document: what it is, its main metadata, its conversions and their results.

import { convert, dismiss_job, FORMAT_NAMES, is_converting, save_result } from "./conversion.js";
import { el, quoted, replace_content } from "./dom.js";
import { format_elapsed, format_pages, format_size, page_count } from "./format.js";

const FORMAT_TITLES = { docx: "document Word (DOCX)", odt: "document OpenDocument (ODT)" };

const SUMMARY_FIELDS = [
  ["title", "Titre"],
  ["author", "Auteur"],
  ["subject", "Sujet"],
];

export class Card {
  constructor(document_, { on_remove, on_properties, on_retry_metadata }) {
    this.document = document_;
    this.on_retry_metadata = on_retry_metadata;
    const id = `document-${document_.id}`;
    this.name = el("h3", { class: "card-name", id: `${id}-name` }, document_.name);
    this.facts = el("p", { class: "card-facts" });
    this.summary = el("div", { class: "card-summary" });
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
          el("div", { class: "file-badge", "aria-hidden": "true" }, "PDF"),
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
    this.name.textContent = document_.name;
    this.name.title = document_.path || document_.name;
    const facts = [format_size(document_.size), format_pages(page_count(document_.metadata))];
    this.facts.textContent = facts.filter(Boolean).join(" · ");
    this.update_summary();
    for (const button of this.convert_buttons) {
      const running = is_converting(document_, button.dataset.format);
      button.disabled = running;
      button.setAttribute("aria-disabled", running ? "true" : "false");
    }
    this.properties_button.disabled = !document_.metadata;
    this.update_jobs();
  }

  update_summary() {
    const { metadata, metadata_error } = this.document;
    const key = metadata
      ? `ready:${JSON.stringify(SUMMARY_FIELDS.map(([field]) => metadata[field]))}`
      : metadata_error
        ? `error:${metadata_error}`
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
            `Impossible de lire les propriétés : ${metadata_error}`,
          ),
          el(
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
      const key = `${job.state}:${job.saving}:${job.saved}`;
      if (row.dataset.key === key) continue;
      row.dataset.key = key;
      row.dataset.state = job.state;
      replace_content(row, this.job_content(job), this.convert_buttons[0]);
    }
  }

  job_content(job) {
    const format = FORMAT_NAMES[job.format];
    const document_ = this.document;
    if (job.state === "running") {
      return [
        el(
          "div",
          { class: "job-line" },
          el("span", { class: "job-label" }, `Conversion en ${format} en cours…`),
          el("span", { class: "job-elapsed", "data-started": job.started }, format_elapsed(0)),
        ),
        el(
          "div",
          {
            class: "progress",
            role: "progressbar",
            "aria-label": `Conversion de ${document_.name} en ${format}`,
            "aria-valuetext": "en cours",
          },
          el("div", { class: "progress-bar" }),
        ),
      ];
    }
    if (job.state === "failed") {
      return [
        el(
          "p",
          { class: "job-line inline-error" },
          `La conversion en ${format} a échoué : ${job.error}`,
        ),
        el(
          "div",
          { class: "job-buttons" },
          el(
            "button",
            { type: "button", class: "button small", onclick: () => convert(document_, job.format) },
            "Réessayer",
          ),
          el(
            "button",
            {
              type: "button",
              class: "button small ghost",
              onclick: () => dismiss_job(document_, job.format),
            },
            "Masquer",
          ),
        ),
      ];
    }
    const size = format_size(Math.floor((job.file.length * 3) / 4));
    return [
      el(
        "p",
        { class: "job-line job-done" },
        el("span", { class: "job-check", "aria-hidden": "true" }, "✓"),
        el("span", { class: "job-file", title: job.filename }, job.filename),
        el("span", { class: "muted" }, job.saved ? ` · ${size} · enregistré` : ` · ${size}`),
      ),
      el(
        "div",
        { class: "job-buttons" },
        el(
          "button",
          {
            type: "button",
            class: job.saved ? "button small" : "button small primary",
            disabled: job.saving,
            "aria-label": `${job.saved ? "Enregistrer à nouveau" : "Enregistrer"} ${job.filename}`,
            onclick: () => save_result(document_, job),
          },
          job.saving ? "Enregistrement…" : job.saved ? "Enregistrer à nouveau" : "Enregistrer",
        ),
      ),
    ];
  }
}

// Keeps the elapsed time of running conversions current.
export function tick_elapsed(root) {
  for (const span of root.querySelectorAll(".job-elapsed")) {
    span.textContent = format_elapsed(Date.now() - Number(span.dataset.started));
  }
}
