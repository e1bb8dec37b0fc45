// Conversions to DOCX or ODT. Each runs as its own bridge call, so several may run at once; the
// result stays with its document until it is saved, and can be saved again.

import { call_file, call_record } from "./bridge.js";
import { quoted } from "./dom.js";
import { update_document } from "./documents.js";
import { format_elapsed } from "./format.js";
import { announce, notify_error, notify_success } from "./notices.js";

export const FORMAT_NAMES = { docx: "DOCX", odt: "ODT" };

const base_name = (name) => (name.includes(".") ? name.slice(0, name.lastIndexOf(".")) : name);

export const is_converting = (document_, format) =>
  document_.jobs?.[format]?.state === "running";

export async function convert(document_, format) {
  if (is_converting(document_, format)) return;
  const job = { format, state: "running", started: Date.now() };
  update_document(document_, { jobs: { ...document_.jobs, [format]: job } });
  announce(`Conversion de ${quoted(document_.name)} en ${FORMAT_NAMES[format]} commencée.`);

  const record = await call_record("convert_pdf", document_.data, document_.name, format);
  const elapsed = format_elapsed(Date.now() - job.started);
  if (record.success) {
    Object.assign(job, {
      state: "done",
      file: record.file,
      filename: record.filename || `${base_name(document_.name)}.${format}`,
      saved: false,
    });
    notify_success(
      `${quoted(document_.name)} est converti en ${FORMAT_NAMES[format]} (${elapsed}) : ` +
        `cliquez sur « Enregistrer » pour le garder.`,
    );
  } else {
    Object.assign(job, { state: "failed", error: record.error });
    notify_error(
      `La conversion de ${quoted(document_.name)} en ${FORMAT_NAMES[format]} a échoué : ${record.error}`,
    );
  }
  update_document(document_, {});
}

export async function save_result(document_, job) {
  if (job.saving) return;
  job.saving = true;
  update_document(document_, {});
  const answer = await call_file("save_file", job.filename, job.file);
  job.saving = false;
  if (answer.ok) {
    job.saved = true;
    notify_success(`${quoted(job.filename)} est enregistré.`);
  } else if (answer.error) {
    notify_error(`L'enregistrement de ${quoted(job.filename)} a échoué : ${answer.error}`);
  } else {
    notify_error(
      `${quoted(job.filename)} n'a pas été enregistré (enregistrement annulé ou écriture ` +
        `impossible). Le document converti reste disponible : vous pouvez réessayer.`,
    );
  }
  update_document(document_, {});
}

export function dismiss_job(document_, format) {
  const jobs = { ...document_.jobs };
  delete jobs[format];
  update_document(document_, { jobs });
}
