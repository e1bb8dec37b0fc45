// The documents the page holds, read from the files the user gives it, and the local paths the
// program announces for them.

let next_id = 1;
const documents = [];
// Paths announced by the program and not yet matched to a document: [{name, path, size}].
let announced = [];
const listeners = new Set();

export const all_documents = () => documents.slice();
export const on_documents_changed = (listener) => listeners.add(listener);
const changed = (document_, what) => listeners.forEach((listener) => listener(document_, what));

const has_pdf_name = (file) => /\.pdf$/i.test(file.name) || file.type === "application/pdf";

// A PDF starts with "%PDF-" within its first kilobyte.
async function has_pdf_header(file) {
  const head = new Uint8Array(await file.slice(0, 1024).arrayBuffer());
  const text = String.fromCharCode(...head);
  return text.includes("%PDF-");
}

function read_data_url(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// Why `file` is refused ({reason, not_pdf} where not_pdf says that it is some other kind of
// file), or null when it is a PDF the page can take.
async function refusal(file) {
  if (!has_pdf_name(file)) return { reason: "n'est pas un PDF", not_pdf: true };
  if (file.size === 0) return { reason: "est vide" };
  try {
    if (!(await has_pdf_header(file))) {
      return { reason: "porte l'extension .pdf mais n'est pas un PDF", not_pdf: true };
    }
  } catch (error) {
    return { reason: `n'a pas pu être lu (${error?.message || error})` };
  }
  return null;
}

// Adds the PDFs among `files`; answers the refused ones as [{name, reason, not_pdf}] and the
// names of those already in the list (same name, size and contents).
export async function add_files(files) {
  const refused = [];
  const duplicates = [];
  for (const file of files) {
    const reason = await refusal(file);
    if (reason) {
      refused.push({ name: file.name, ...reason });
      continue;
    }
    let data;
    try {
      data = await read_data_url(file);
    } catch (error) {
      refused.push({ name: file.name, reason: `n'a pas pu être lu (${error?.message || error})` });
      continue;
    }
    const same = (d) => d.name === file.name && d.size === file.size && d.data === data;
    if (documents.some(same)) {
      duplicates.push(file.name);
      continue;
    }
    const document_ = {
      id: next_id++,
      name: file.name,
      size: file.size,
      data,
      path: take_announced(file.name, file.size),
      metadata: null,
      metadata_error: null,
      jobs: {},
    };
    documents.push(document_);
    changed(document_, "added");
  }
  return { refused, duplicates };
}

export function remove_document(document_) {
  const index = documents.indexOf(document_);
  if (index < 0) return;
  documents.splice(index, 1);
  changed(document_, "removed");
}

export function update_document(document_, fields) {
  Object.assign(document_, fields);
  changed(document_, "updated");
}

function take_announced(name, size) {
  const index = announced.findIndex((file) => file.name === name && file.size === size);
  if (index < 0) return null;
  const [file] = announced.splice(index, 1);
  return file.path;
}

// The program tells the page where the picked or dropped files are on disk; the event may come
// before or after the page has read them, so it is matched both ways by name and size.
export function take_paths(files) {
  for (const file of Array.isArray(files) ? files : []) {
    if (typeof file?.path !== "string" || !file.path) continue;
    // The same file given again: its card already knows where it is.
    const known = (d) => d.name === file.name && d.size === file.size && d.path === file.path;
    if (documents.some(known)) continue;
    const waiting = documents.find(
      (document_) => !document_.path && document_.name === file.name && document_.size === file.size,
    );
    if (waiting) update_document(waiting, { path: file.path });
    else announced.push({ name: file.name, size: file.size, path: file.path });
  }
  // Announcements that never found a document are dropped after a while.
  const batch = announced.slice();
  setTimeout(() => {
    announced = announced.filter((file) => !batch.includes(file));
  }, 60000);
}
