// The page's entry: wires the title bar, getting documents, their cards, the editor, saving,
// closing and the update button.

import { bridge_available, call_record } from "./bridge.js";
import { Card, tick_elapsed } from "./cards.js";
import {
  cancel_all,
  convert,
  FORMAT_NAMES,
  needs_conversion,
  results,
  save_all,
  take_progress,
  unsaved_results,
} from "./conversion.js";
import { close_dialog, init_dialogs, is_open, open_dialog } from "./dialogs.js";
import { quoted } from "./dom.js";
import {
  add_files,
  all_documents,
  on_documents_changed,
  remove_document,
  take_paths,
  update_document,
} from "./documents.js";
import { with_reason } from "./format.js";
import { init_metadata, open_metadata } from "./metadata.js";
import { announce, init_announcer, init_notices, notify_error, notify_info, notify_success } from "./notices.js";
import { close_window, init_titlebar } from "./titlebar.js";

const $ = (id) => document.getElementById(id);
const cards = new Map(); // document id → Card

init_notices($("notices"));
init_announcer($("announcer"));
init_dialogs({ backdrop: $("dialog-backdrop"), behind: [$("main"), $("notices")] });
init_titlebar({
  drag_area: $("drag-area"),
  minimize: $("btn-minimize"),
  maximize: $("btn-maximize"),
  close: $("btn-close"),
  on_close: request_close,
});
init_metadata();
if (!bridge_available()) $("bridge-missing").hidden = false;

// Documents and their cards

async function read_metadata(document_) {
  update_document(document_, { metadata: null, metadata_error: null });
  const record = await call_record("get_metadata", document_.data);
  if (record.success) update_document(document_, { metadata: record.metadata || {} });
  else {
    if (record.needs_password) document_.locked = true;
    update_document(document_, { metadata_error: record.error });
  }
}

// The first page, drawn once per document; without it the card keeps its plain badge.
async function read_thumbnail(document_) {
  const record = await call_record("render_thumbnail", document_.data);
  if (record.success && typeof record.image === "string" && record.image) {
    update_document(document_, {
      thumbnail: { image: record.image, width: record.width, height: record.height },
    });
  }
}

function show_list() {
  const documents = all_documents();
  const count = documents.length;
  $("empty-state").hidden = count > 0;
  $("documents").hidden = count === 0;
  $("document-count").textContent = count ? `(${count})` : "";
  for (const format of Object.keys(FORMAT_NAMES)) {
    const left = documents.filter((d) => needs_conversion(d, format)).length;
    const button = $(`btn-all-${format}`);
    button.disabled = left === 0;
    button.title = left
      ? `Convertir en ${FORMAT_NAMES[format]} les documents qui ne le sont pas encore (${left})`
      : `Tous les documents sont convertis en ${FORMAT_NAMES[format]} ou en cours de conversion`;
  }
  const save = $("btn-save-all");
  const unsaved = unsaved_results(documents);
  save.hidden = results(documents).length === 0;
  save.disabled = unsaved.length === 0 || unsaved.some(({ job }) => job.saving);
  save.title = unsaved.length
    ? `Enregistrer dans un même dossier les documents convertis non enregistrés (${unsaved.length})`
    : "Tous les documents convertis sont enregistrés";
}

on_documents_changed((document_, what) => {
  if (what === "added") {
    const card = new Card(document_, {
      on_remove: (d) => {
        cancel_all(d);
        remove_document(d);
        $("btn-add").focus();
      },
      on_properties: open_metadata,
      on_retry_metadata: read_metadata,
    });
    cards.set(document_.id, card);
    $("cards").append(card.element);
    read_metadata(document_);
    read_thumbnail(document_);
  } else if (what === "removed") {
    cards.get(document_.id)?.element.remove();
    cards.delete(document_.id);
  } else {
    cards.get(document_.id)?.update();
  }
  show_list();
});

async function take_files(files) {
  const list = [...files];
  if (list.length === 0) return;
  const before = all_documents().length;
  const { refused, duplicates } = await add_files(list);
  for (const { name, reason, not_pdf } of refused) {
    notify_error(`${quoted(name)} ${reason}${not_pdf ? " : seuls les fichiers PDF sont acceptés" : ""}.`);
  }
  if (duplicates.length === 1) notify_info(`${quoted(duplicates[0])} est déjà dans la liste.`);
  else if (duplicates.length > 1) notify_info(`${duplicates.length} documents sont déjà dans la liste.`);
  const added = all_documents().length - before;
  if (added > 0) announce(`${added} document${added > 1 ? "s" : ""} ajouté${added > 1 ? "s" : ""}.`);
}

// Picking

const input = $("file-input");
for (const id of ["btn-pick", "btn-add"]) $(id).addEventListener("click", () => input.click());
input.addEventListener("change", async () => {
  const files = [...input.files];
  input.value = "";
  await take_files(files);
});
// The program tells where picked and dropped files are on disk.
window.addEventListener("tamsel-files", (event) => take_paths(event.detail));
window.addEventListener("tamsel-progress", (event) => take_progress(event.detail));

// Dropping anywhere on the window

let drag_depth = 0;
const carries_files = (event) => [...(event.dataTransfer?.types || [])].includes("Files");
const show_drop = (shown) => document.documentElement.classList.toggle("dropping", shown);

window.addEventListener("dragenter", (event) => {
  if (!carries_files(event)) return;
  event.preventDefault();
  drag_depth += 1;
  show_drop(true);
});
window.addEventListener("dragover", (event) => {
  if (!carries_files(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
});
window.addEventListener("dragleave", (event) => {
  if (!carries_files(event)) return;
  drag_depth = Math.max(0, drag_depth - 1);
  if (drag_depth === 0) show_drop(false);
});
window.addEventListener("drop", (event) => {
  // Never let the web view open the dropped file in place of the page.
  event.preventDefault();
  drag_depth = 0;
  show_drop(false);
  take_files(event.dataTransfer?.files || []);
});

// Converting and saving every document

for (const format of Object.keys(FORMAT_NAMES)) {
  $(`btn-all-${format}`).addEventListener("click", () => {
    for (const document_ of all_documents()) {
      if (needs_conversion(document_, format)) convert(document_, format);
    }
  });
}
$("btn-save-all").addEventListener("click", () => save_all(all_documents()));
setInterval(() => tick_elapsed($("cards")), 1000);
// The toolbar shows a shadow once the list runs under it.
$("main").addEventListener(
  "scroll",
  () => $("main").classList.toggle("is-scrolled", $("main").scrollTop > 0),
  { passive: true },
);

// Closing: by the page's own button or by the system (Alt+F4, the task bar)

function request_close() {
  if (unsaved_results(all_documents()).length === 0) {
    close_window();
    return;
  }
  const dialog = $("close-dialog");
  if (!is_open(dialog)) open_dialog(dialog);
  $("close-cancel").focus();
}
window.addEventListener("tamsel-close-requested", request_close);
$("close-cancel").addEventListener("click", () => close_dialog($("close-dialog")));
$("close-save-all").addEventListener("click", () => {
  close_dialog($("close-dialog"));
  save_all(all_documents());
});
$("close-confirm").addEventListener("click", () => {
  close_dialog($("close-dialog"));
  close_window();
});

// No browser menu: the page has nothing to offer there, except in text fields.
document.addEventListener("contextmenu", (event) => {
  if (!event.target.closest?.("input, textarea, [contenteditable]")) event.preventDefault();
});

// Update

$("btn-update").addEventListener("click", async () => {
  const button = $("btn-update");
  button.disabled = true;
  button.classList.add("is-busy");
  button.querySelector(".label").textContent = "Téléchargement…";
  announce("Téléchargement de la mise à jour…");
  const record = await call_record("download_and_update");
  button.disabled = false;
  button.classList.remove("is-busy");
  button.querySelector(".label").textContent = "Mettre à jour";
  if (record.success) notify_success(record.message || "La mise à jour a été téléchargée : son installation va démarrer.");
  else notify_error(with_reason("La mise à jour a échoué", record.error));
});

show_list();
