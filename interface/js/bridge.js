// The program's operations as the page uses them. Every call settles: a rejected call or a
// missing bridge becomes an answer with an error text, so callers have one failure path.

const MISSING =
  "le programme PDF Tamsel n'est pas relié à cette page (ouvrez-la depuis l'application)";

export const bridge_available = () => Boolean(window.tamsel?.api);

// Any operation: {ok: true, value} or {ok: false, error}.
export async function call(name, ...args) {
  const operation = window.tamsel?.api?.[name];
  if (typeof operation !== "function") return { ok: false, error: MISSING };
  try {
    return { ok: true, value: await operation(...args) };
  } catch (error) {
    return { ok: false, error: error?.message || String(error) };
  }
}

// An operation that answers a result record: the record, or {success: false, error} with the
// record's other members (needs_password, cancelled…).
export async function call_record(name, ...args) {
  const answer = await call(name, ...args);
  if (!answer.ok) return { success: false, error: answer.error };
  const record = answer.value;
  if (!record || typeof record !== "object") {
    return { success: false, error: "réponse inattendue du programme" };
  }
  if (!record.success) return { ...record, success: false, error: record.error || "erreur inconnue" };
  return record;
}

// Just before save_file or overwrite_file answers true, the program names the file it wrote in
// a "tamsel-saved" event: {path, name}.
let last_saved = null;
window.addEventListener("tamsel-saved", (event) => {
  last_saved = event.detail;
});

// save_file and overwrite_file: {ok: true, path} when the program answered true (path: the file
// written, when the program said), {ok: false, error: null} when it answered false, else the
// error text.
export async function call_file(name, ...args) {
  const answer = await call(name, ...args);
  const saved = last_saved;
  last_saved = null;
  if (!answer.ok) return answer;
  if (answer.value !== true) return { ok: false, error: null };
  return { ok: true, path: typeof saved?.path === "string" && saved.path ? saved.path : null };
}
