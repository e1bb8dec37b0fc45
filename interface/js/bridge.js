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

// An operation that answers a result record: the record, or {success: false, error}.
export async function call_record(name, ...args) {
  const answer = await call(name, ...args);
  if (!answer.ok) return { success: false, error: answer.error };
  const record = answer.value;
  if (!record || typeof record !== "object") {
    return { success: false, error: "réponse inattendue du programme" };
  }
  if (!record.success) return { success: false, error: record.error || "erreur inconnue" };
  return record;
}

// save_file and overwrite_file: {ok: true} when the program answered true, else an error text.
export async function call_file(name, ...args) {
  const answer = await call(name, ...args);
  if (!answer.ok) return answer;
  return answer.value === true ? { ok: true } : { ok: false, error: null };
}
