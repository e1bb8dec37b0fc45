// The metadata editor: the six editable fields, the other members read-only, and the rewritten
// PDF saved as a copy or written over the original file.

import { call_file, call_record } from "./bridge.js";
import { close_dialog, open_dialog } from "./dialogs.js";
import { quoted } from "./dom.js";
import { update_document } from "./documents.js";
import {
  field_label,
  field_value,
  format_pdf_date,
  is_page_count_key,
  looks_like_pdf_date,
  split_path,
  with_reason,
} from "./format.js";
import { notify_success } from "./notices.js";

export const EDITABLE = ["title", "author", "subject", "keywords", "creator", "producer"];

const $ = (id) => document.getElementById(id);

let current = null; // the document being edited
let rewritten = null; // {key, file, filename}: set_metadata's answer for the fields as they are

const fields_input = () => Object.fromEntries(EDITABLE.map((name) => [name, $(`meta-${name}`).value]));
const fields_key = (input) => JSON.stringify(EDITABLE.map((name) => input[name]));

function show_status(text, kind = "info") {
  const status = $("meta-status");
  status.textContent = text;
  status.dataset.kind = kind;
  status.setAttribute("role", kind === "error" ? "alert" : "status");
}

let busy_now = false;
function set_busy(busy) {
  busy_now = busy;
  $("meta-form").setAttribute("aria-busy", busy ? "true" : "false");
  for (const id of ["meta-save", "meta-replace", "meta-confirm-yes"]) $(id).disabled = busy;
}

function readonly_row(label, shown, raw) {
  const dt = document.createElement("dt");
  dt.textContent = label;
  const dd = document.createElement("dd");
  dd.textContent = shown || "—";
  if (raw !== shown) dd.title = raw;
  return [dt, dd];
}

// What the program reports besides the six fields, then the document's other Info entries
// (`extra`) under their own names.
function fill_readonly(metadata) {
  const known = Object.entries(metadata).filter(
    ([key]) => !EDITABLE.includes(key) && key !== "extra",
  );
  const rows = known.map(([key, value]) =>
    readonly_row(
      is_page_count_key(key) ? "Nombre de pages" : field_label(key),
      field_value(key, value),
      String(value),
    ),
  );
  const extra =
    metadata.extra && typeof metadata.extra === "object" ? Object.entries(metadata.extra) : [];
  const extra_rows = extra.map(([key, value]) => {
    const text = typeof value === "string" ? value : JSON.stringify(value);
    return readonly_row(key, looks_like_pdf_date(text) ? format_pdf_date(text) : text, text);
  });
  for (const [dt] of extra_rows) dt.classList.add("extra");
  $("meta-readonly").replaceChildren(...rows.flat(), ...extra_rows.flat());
  $("meta-readonly-section").hidden = rows.length === 0 && extra_rows.length === 0;
}

export function open_metadata(document_) {
  current = document_;
  rewritten = null;
  const metadata = document_.metadata || {};
  for (const name of EDITABLE) {
    const value = metadata[name];
    $(`meta-${name}`).value = typeof value === "string" ? value : "";
  }
  fill_readonly(metadata);
  $("meta-file").textContent = document_.path || document_.name;
  $("meta-replace").hidden = !document_.path;
  $("meta-no-path").hidden = Boolean(document_.path);
  $("meta-confirm").hidden = true;
  show_status("");
  set_busy(false);
  open_dialog($("meta-dialog"), { on_escape: close_if_idle });
  $("meta-title").focus();
}

// The rewritten PDF for the fields as they are now; set_metadata runs only when they changed
// since the last answer, so a cancelled Save dialog costs nothing to retry.
async function rewrite(document_) {
  const input = fields_input();
  const key = fields_key(input);
  if (rewritten?.key === key) return rewritten;
  show_status("Application des modifications…");
  const record = await call_record("set_metadata", document_.data, document_.name, input);
  if (!record.success) {
    // The program says why, a locked document for instance.
    show_status(
      with_reason(`Les propriétés de ${quoted(document_.name)} n'ont pas pu être modifiées`, record.error),
      "error",
    );
    return null;
  }
  rewritten = { key, input, file: record.file, filename: record.filename || document_.name };
  return rewritten;
}

async function save_copy() {
  const document_ = current;
  set_busy(true);
  const result = await rewrite(document_);
  if (result) {
    show_status("Choisissez où enregistrer la copie…");
    const answer = await call_file("save_file", result.filename, result.file);
    if (answer.ok) {
      notify_success(copy_saved_text(document_, answer.path));
      close_metadata();
    } else if (answer.error) {
      show_status(with_reason("L'enregistrement de la copie a échoué", answer.error), "error");
    } else {
      // A cancelled Save dialog is no failure; the program does not tell it from a failed write.
      show_status("La copie n'a pas été enregistrée. Vos modifications sont conservées.");
    }
  }
  set_busy(false);
}

function ask_replace() {
  if (!current?.path) return;
  $("meta-confirm-text").textContent =
    `Remplacer le fichier ${quoted(current.path)} par la version aux nouvelles propriétés ? ` +
    "Le fichier d'origine sera écrasé.";
  $("meta-confirm").hidden = false;
  $("meta-confirm-no").focus();
}

async function replace_original() {
  const document_ = current;
  $("meta-confirm").hidden = true;
  set_busy(true);
  const result = await rewrite(document_);
  if (result) {
    show_status("Remplacement du fichier d'origine…");
    const answer = await call_file("overwrite_file", document_.path, result.file);
    if (answer.ok) {
      // The page now holds what is on disk, with the metadata just written.
      update_document(document_, {
        data: `data:application/pdf;base64,${result.file}`,
        size: Math.floor((result.file.length * 3) / 4) - (result.file.match(/=*$/)[0].length),
        metadata: { ...document_.metadata, ...result.input },
      });
      notify_success(`${quoted(document_.name)} a été remplacé par la version modifiée.`);
      close_metadata();
      set_busy(false);
      return;
    }
    const text = with_reason(
      `Le remplacement de ${quoted(document_.path)} a échoué`,
      answer.error || "le fichier n'a pas pu être écrit (il a peut-être été déplacé ou supprimé)",
    );
    show_status(text, "error");
  }
  set_busy(false);
  $("meta-replace").focus();
}

function copy_saved_text(document_, path) {
  if (!path) return `La copie de ${quoted(document_.name)} avec ses nouvelles propriétés est enregistrée.`;
  const [folder, name] = split_path(path);
  const where = folder ? ` dans ${quoted(folder)}` : "";
  return `La copie de ${quoted(document_.name)} est enregistrée sous ${quoted(name)}${where}.`;
}

export function close_metadata() {
  close_dialog($("meta-dialog"));
}

function close_if_idle() {
  if (!busy_now) close_metadata();
}

export function init_metadata() {
  $("meta-form").addEventListener("submit", (event) => {
    event.preventDefault();
    save_copy();
  });
  $("meta-form").addEventListener("input", () => {
    $("meta-confirm").hidden = true;
  });
  $("meta-replace").addEventListener("click", ask_replace);
  $("meta-confirm-yes").addEventListener("click", replace_original);
  $("meta-confirm-no").addEventListener("click", () => {
    $("meta-confirm").hidden = true;
    $("meta-replace").focus();
  });
  // The dialog stays while a call runs, so its outcome has somewhere to show.
  $("meta-close").addEventListener("click", close_if_idle);
  $("meta-cancel").addEventListener("click", close_if_idle);
  $("meta-dialog").addEventListener("close", () => {
    current = null;
    rewritten = null;
  });
}
