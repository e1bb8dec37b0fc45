// Turning sizes, durations and PDF dates into readable French text.

// The formatters are made on first use: making one loads the locale's data, which would
// otherwise hold up the page's start by some tens of milliseconds.
const formatter = (options) => {
  let made;
  return () => (made ??= new Intl.NumberFormat("fr-FR", options));
};
const number = formatter({ maximumFractionDigits: 1 });

export function format_size(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${bytes} octet${bytes > 1 ? "s" : ""}`;
  const units = ["Ko", "Mo", "Go"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${number().format(value)} ${units[unit]}`;
}

// "0,4 s", "8,2 s", "12 s", "1 min 05 s", "1 h 02 min": tenths below ten seconds, so that a
// quick conversion never reads "0 s".
const tenths = formatter({ minimumFractionDigits: 1, maximumFractionDigits: 1 });

export function format_elapsed(milliseconds) {
  const ms = Number.isFinite(milliseconds) ? Math.max(0, milliseconds) : 0;
  if (ms < 10000) return `${tenths().format(Math.max(1, Math.floor(ms / 100)) / 10)} s`;
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ${String(seconds % 60).padStart(2, "0")} s`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}

// A PDF date is "D:YYYYMMDDHHmmSSOHH'mm'" where everything after the year may be missing and O
// is "+", "-" or "Z". The wall-clock time is shown as written, with its offset when one is given.
// Writers also put "Z00'00'" or a stray quote at the end.
const PDF_DATE =
  /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)(?:\d{2}'?(?:\d{2}'?)?)?|([+-])(\d{2})'?(?:(\d{2})'?)?)?'*\s*$/;

export function format_pdf_date(text) {
  if (typeof text !== "string") return "";
  const match = PDF_DATE.exec(text.trim());
  if (!match) return text;
  const [, year, month = "01", day = "01", hour, minute = "00", second = "00", zulu, sign, oh, om] =
    match;
  const values = [year, month, day, hour ?? "00", minute, second].map(Number);
  const [y, mo, d, h, mi, s] = values;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return text;
  const date = new Date(Date.UTC(y, mo - 1, d, h, mi, s));
  const options = { timeZone: "UTC", day: "numeric", month: "long", year: "numeric" };
  if (hour !== undefined) Object.assign(options, { hour: "2-digit", minute: "2-digit" });
  let shown = new Intl.DateTimeFormat("fr-FR", options).format(date);
  // A zero offset, whatever its sign, is plain UTC.
  if (zulu || (sign && Number(oh) === 0 && Number(om ?? 0) === 0)) shown += " (UTC)";
  else if (sign) shown += ` (UTC${sign === "-" ? "−" : "+"}${oh}:${om ?? "00"})`;
  return shown;
}

export const looks_like_pdf_date = (text) => typeof text === "string" && /^D:\d{4}/.test(text.trim());

// The page count under whichever name the program reports it.
const PAGE_COUNT_KEYS = ["pageCount", "page_count", "pages", "pagecount", "PageCount"];

export function page_count(metadata) {
  for (const key of PAGE_COUNT_KEYS) {
    const value = Number(metadata?.[key]);
    if (metadata && key in metadata && Number.isInteger(value) && value >= 0) return value;
  }
  return null;
}

export function format_pages(count) {
  return count === null ? "" : `${count} page${count > 1 ? "s" : ""}`;
}

export function is_page_count_key(key) {
  return PAGE_COUNT_KEYS.includes(key);
}

// French labels for the read-only members the program is known to report.
const LABELS = {
  format: "Format",
  encryption: "Chiffrement",
  creationdate: "Date de création",
  moddate: "Date de modification",
  creation_date: "Date de création",
  mod_date: "Date de modification",
  trapped: "Recouvrement (Trapped)",
};

export function field_label(key) {
  const bare = key.replace(/^info:/i, "");
  return LABELS[bare.toLowerCase()] ?? bare;
}

export function field_value(key, value) {
  const text = typeof value === "string" ? value : JSON.stringify(value);
  if (/date/i.test(key)) return format_pdf_date(text);
  if (key.toLowerCase() === "encryption" && text === "None") return "Aucun";
  return text;
}

// A reason appended after " : " continues the sentence, so a word that is only capitalised
// because it opened the program's message loses its capital; "MuPDF", "PDF" or "ODT" keep theirs.
export function lower_first(text) {
  const value = String(text ?? "");
  const word = /^\p{Lu}\p{Ll}*(?=[^\p{L}]|$)/u.exec(value)?.[0];
  return word ? word.toLowerCase() + value.slice(word.length) : value;
}

export const with_reason = (text, reason) => `${text} : ${lower_first(reason)}`;

// A long name cut in its middle keeps its end and its extension in view: the start shrinks with
// an ellipsis, the end never does.
export function split_name(name) {
  const dot = name.lastIndexOf(".");
  const base = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : "";
  // The end starts at a word where one is near, so that no number or word is shown half.
  let cut = base.length - Math.min(6, Math.floor(base.length / 2));
  for (let at = base.length - 5; at >= base.length - 12 && at > base.length / 2; at -= 1) {
    if (/[\s_-]/.test(base[at])) {
      cut = at;
      break;
    }
  }
  return [base.slice(0, cut), base.slice(cut) + extension];
}

// "/home/claire/Documents/a.docx" or "C:\Users\a.docx" → its folder and its name.
export function split_path(path) {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? ["", path] : [path.slice(0, cut) || path.slice(0, 1), path.slice(cut + 1)];
}
