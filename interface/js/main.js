// The page's entry: wires the title bar, getting documents, their cards, the editor and the
// update button.

import { bridge_available, call_record } from "./bridge.js";
import { Card, tick_elapsed } from "./cards.js";
import { convert, is_converting } from "./conversion.js";
import { quoted } from "./dom.js";
import {
  add_files,
  all_documents,
  on_documents_changed,
  remove_document,
  take_paths,
  update_document,
} from "./documents.js";
import { init_metadata, open_metadata } from "./metadata.js";
import { announce, init_announcer, init_notices, notify_error, notify_success } from "./notices.js";
import { init_titlebar } from "./titlebar.js";

const $ = (id) => document.getElementById(id);
const cards = new Map(); // document id → Card

init_notices($("notices"));
init_announcer($("announcer"));
init_titlebar({
  drag_area: $("drag-area"),
  minimize: $("btn-minimize"),
  maximize: $("btn-maximize"),
  close: $("btn-close"),
});
init_metadata();
if (!bridge_available()) $("bridge-missing").hidden = false;

// Documents and their cards

async function read_metadata(document_) {
  update_document(document_, { metadata: null, metadata_error: null });
  const record = await call_record("get_metadata", document_.data);
  if (record.success) update_document(document_, { metadata: record.metadata || {} });
  else {
    update_document(document_, { metadata_error: record.error });
    notify_error(`Les propriétés de ${quoted(document_.name)} n'ont pas pu être lues : ${record.error}`);
  }
}

function show_list() {
  const documents = all_documents();
  const count = documents.length;
  $("empty-state").hidden = count > 0;
  $("documents").hidden = count === 0;
  $("document-count").textContent = count ? `(${count})` : "";
  const any_running = (format) => documents.length > 0 && documents.every((d) => is_converting(d, format));
  $("btn-all-docx").disabled = any_running("docx");
  $("btn-all-odt").disabled = any_running("odt");
}

on_documents_changed((document_, what) => {
  if (what === "added") {
    const card = new Card(document_, {
      on_remove: (d) => {
        remove_document(d);
        $("btn-add").focus();
      },
      on_properties: open_metadata,
      on_retry_metadata: read_metadata,
    });
    cards.set(document_.id, card);
    $("cards").append(card.element);
    read_metadata(document_);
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
  const refused = await add_files(list);
  for (const { name, reason } of refused) {
    notify_error(`${quoted(name)} ${reason} : seuls les fichiers PDF sont acceptés.`);
  }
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
window.addEventListener("tamsel-files", (event) => take_paths(event.detail));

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

// Converting every document

for (const [id, format] of [
  ["btn-all-docx", "docx"],
  ["btn-all-odt", "odt"],
]) {
  $(id).addEventListener("click", () => {
    for (const document_ of all_documents()) convert(document_, format);
  });
}
setInterval(() => tick_elapsed($("cards")), 1000);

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
  else notify_error(`La mise à jour a échoué : ${record.error}`);
});

show_list();
