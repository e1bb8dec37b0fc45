// Conversions to DOCX or ODT. Each runs as its own bridge call under a job id, which the
// program's progress events and cancel_conversion name; the result stays with its document until
// it is saved, and can be saved again.
//
// A job's states: "starting" (asked), "queued" (waiting for a worker), "running", then "done",
// "failed", "cancelled", or "password" (the PDF needs one, or the one given was wrong).

import { call, call_file, call_record } from "./bridge.js";
import { quoted } from "./dom.js";
import { update_document } from "./documents.js";
import { format_elapsed, split_path, with_reason } from "./format.js";
import { announce, notify_error, notify_success } from "./notices.js";

export const FORMAT_NAMES = { docx: "DOCX", odt: "ODT" };

const ACTIVE = new Set(["starting", "queued", "running"]);
let next_job = 1;
const running = new Map(); // job id → {document_, job}

const base_name = (name) => (name.includes(".") ? name.slice(0, name.lastIndexOf(".")) : name);

export const is_active = (job) => ACTIVE.has(job?.state);
export const is_converting = (document_, format) => is_active(document_.jobs?.[format]);

// What "Tout convertir" still has to do: neither converted nor under way, nor waiting for the
// user's password.
export function needs_conversion(document_, format) {
  const state = document_.jobs?.[format]?.state;
  return !ACTIVE.has(state) && state !== "done" && state !== "password";
}

const set_job = (document_, job) =>
  update_document(document_, { jobs: { ...document_.jobs, [job.format]: job } });

// `password` defaults to the one that already opened this document, if any.
export async function convert(document_, format, password = document_.password || "") {
  if (is_converting(document_, format)) return;
  const previous = document_.jobs?.[format];
  const job = {
    id: `conversion-${next_job++}`,
    format,
    state: "starting",
    started: Date.now(),
    progress: null,
    // A result already there comes back if this conversion is cancelled.
    kept: previous?.state === "done" ? previous : (previous?.kept ?? null),
  };
  running.set(job.id, { document_, job });
  set_job(document_, job);
  announce(`Conversion de ${quoted(document_.name)} en ${FORMAT_NAMES[format]} commencée.`);

  // A program without the operation (an older build) still converts what needs no password.
  const record =
    password || typeof window.tamsel?.api?.convert_pdf_with_password === "function"
      ? await call_record(
          "convert_pdf_with_password",
          document_.data,
          document_.name,
          format,
          password,
          job.id,
        )
      : await call_record("convert_pdf", document_.data, document_.name, format);
  running.delete(job.id);
  if (document_.jobs?.[format] !== job) return; // the card was removed meanwhile
  const elapsed = Date.now() - job.started;
  if (record.success) {
    if (password) Object.assign(document_, { password, locked: true });
    set_job(document_, {
      format,
      state: "done",
      file: record.file,
      filename: record.filename || `${base_name(document_.name)}.${format}`,
      elapsed,
      saved: false,
    });
    announce(
      `${quoted(document_.name)} est converti en ${FORMAT_NAMES[format]} en ${format_elapsed(elapsed)}.`,
    );
  } else if (record.cancelled) {
    set_job(document_, job.kept || { format, state: "cancelled" });
    announce(`Conversion de ${quoted(document_.name)} annulée.`);
  } else if (record.needs_password) {
    // A remembered password that no longer opens the document is forgotten.
    if (password && password === document_.password) delete document_.password;
    document_.locked = true;
    set_job(document_, { format, state: "password", wrong: Boolean(password), error: record.error });
  } else {
    set_job(document_, { format, state: "failed", error: record.error });
  }
}

// The program reports how a conversion goes: {job_id, state, done, total, message}.
export function take_progress(detail) {
  const entry = running.get(detail?.job_id);
  if (!entry || !is_active(entry.job)) return;
  const { document_, job } = entry;
  if (detail.state === "queued") job.state = "queued";
  else if (detail.state === "running" || detail.state === "finished") {
    job.state = "running";
    const total = Number(detail.total) > 0 ? Number(detail.total) : 0;
    const done = detail.state === "finished" ? total : Math.min(Number(detail.done) || 0, total);
    job.progress = { done, total, message: typeof detail.message === "string" ? detail.message : "" };
  } else return;
  update_document(document_, {});
}

export async function cancel(document_, format) {
  const job = document_.jobs?.[format];
  if (!is_active(job) || job.cancelling) return;
  job.cancelling = true;
  update_document(document_, {});
  const answer = await call("cancel_conversion", job.id);
  // When nothing was stopped the conversion has just ended and its answer is on its way.
  if (!(answer.ok && answer.value === true) && is_active(job)) {
    job.cancelling = false;
    update_document(document_, {});
  }
}

// A document taken off the list stops its conversions.
export function cancel_all(document_) {
  for (const format of Object.keys(FORMAT_NAMES)) cancel(document_, format);
}

export function dismiss_job(document_, format) {
  const jobs = { ...document_.jobs };
  delete jobs[format];
  update_document(document_, { jobs });
}

export const results = (documents) =>
  documents.flatMap((document_) =>
    Object.values(document_.jobs || {})
      .filter((job) => job.state === "done")
      .map((job) => ({ document_, job })),
  );

export const unsaved_results = (documents) => results(documents).filter(({ job }) => !job.saved);

// "« a.docx » est enregistré dans « /home/claire »." for the file actually written.
function saved_text(path, filename) {
  if (!path) return `${quoted(filename)} est enregistré.`;
  const [folder, name] = split_path(path);
  return folder
    ? `${quoted(name)} est enregistré dans ${quoted(folder)}.`
    : `${quoted(name)} est enregistré.`;
}

// save_file answers false both when the user cancels and when the file cannot be written, so
// that outcome gets a neutral word, not an error.
const NOT_SAVED = { kind: "neutral", text: "non enregistré" };

export async function save_result(document_, job) {
  if (job.saving) return;
  Object.assign(job, { saving: true, note: null });
  update_document(document_, {});
  const answer = await call_file("save_file", job.filename, job.file);
  job.saving = false;
  if (answer.ok) {
    Object.assign(job, { saved: true, saved_path: answer.path });
    notify_success(saved_text(answer.path, job.filename));
  } else if (answer.error) {
    job.note = {
      kind: "error",
      text: with_reason(`L'enregistrement de ${quoted(job.filename)} a échoué`, answer.error),
    };
  } else {
    job.note = NOT_SAVED;
  }
  update_document(document_, {});
}

// Every unsaved result into one folder chosen once.
export async function save_all(documents) {
  const pending = unsaved_results(documents);
  if (pending.length === 0) return;
  const touched = new Set(pending.map(({ document_ }) => document_));
  const refresh = () => touched.forEach((document_) => update_document(document_, {}));
  for (const { job } of pending) Object.assign(job, { saving: true, note: null });
  refresh();
  const record = await call_record(
    "save_all_files",
    pending.map(({ job }) => ({ filename: job.filename, b64_data: job.file })),
  );
  for (const { job } of pending) job.saving = false;
  if (!record.success) {
    refresh();
    notify_error(with_reason("Les documents convertis n'ont pas été enregistrés", record.error));
    return;
  }
  const written = Array.isArray(record.saved) ? record.saved : [];
  const left = pending.slice();
  for (const entry of written) {
    const index = left.findIndex(({ job }) => job.filename === entry?.filename);
    if (index < 0) continue;
    const [{ job }] = left.splice(index, 1);
    Object.assign(job, { saved: true, saved_path: entry.path || null });
  }
  // Those the user chose not to write over an existing file.
  if (!record.cancelled) for (const { job } of left) job.note = NOT_SAVED;
  refresh();
  if (written.length === 1) notify_success(saved_text(written[0].path, written[0].filename));
  else if (written.length > 1) {
    const [folder] = split_path(written[0].path || "");
    const where = folder ? ` dans ${quoted(folder)}` : "";
    notify_success(`${written.length} documents sont enregistrés${where}.`);
  }
}
