// A stand-in for the program's bridge, injected before the page's scripts. Every call is
// recorded in window.__calls; a test decides an operation's answer with
// window.__answer(name, {value} | {reject: text} | {hold: true} | {respond: (...args) => value}),
// and settles held calls with window.__settle(name, {value} | {reject: text}).
//
// Like the program: conversions answer under the PDF's name with the format's extension;
// __answer("convert_pdf_with_password", {password: "x"}) makes the PDF need that password;
// cancel_conversion stops a held conversion with the record the program gives; save_file and
// overwrite_file announce the file written ("tamsel-saved") before answering true;
// render_thumbnail draws a small page; window.__progress(job_id, state, done, total, message)
// sends a "tamsel-progress" event.
(() => {
  const SAVED_FOLDER = "/home/claire/Documents";
  const defaults = {
    get_metadata: {
      value: {
        success: true,
        metadata: {
          format: "PDF 1.7",
          encryption: "None",
          title: "Rapport annuel",
          author: "Claire Martin",
          subject: "",
          keywords: "",
          creator: "Writer",
          producer: "LibreOffice 7.4",
          creationDate: "D:20230615143000+02'00'",
          modDate: "D:20240102090500Z",
          pageCount: 3,
        },
      },
    },
    set_metadata: { value: { success: true, file: "JVBERi1SRVdSSVRURU4=", filename: null } },
    convert_pdf: { value: { success: true, file: "UEsDBBQAAAAIAA==", filename: null } },
    download_and_update: { value: { success: true } },
    start_drag: { value: null },
    minimize_window: { value: null },
    maximize_window: { value: null },
    close_window: { value: null },
    overwrite_file: { value: true },
    save_file: { value: true },
    convert_pdf_with_password: { value: { success: true, file: "UEsDBBQAAAAIAA==", filename: null } },
    cancel_conversion: { value: null }, // null: stop the held conversion of that id, if any
    render_thumbnail: { value: null }, // null: a drawn page
    save_all_files: { value: null }, // null: every entry written into SAVED_FOLDER
  };
  const answers = {};
  const held = [];
  window.__calls = [];
  window.__answer = (name, answer) => {
    answers[name] = answer;
  };
  window.__held = (name) => held.filter((call) => call.name === name).length;
  window.__settle = (name, answer) => {
    const index = held.findIndex((call) => call.name === name);
    if (index < 0) throw new Error(`no held call of ${name}`);
    const [call] = held.splice(index, 1);
    if (answer.reject) call.reject(new Error(answer.reject));
    else call.resolve(answer.value);
  };
  window.__progress = (job_id, state, done = 0, total = 0, message = "") =>
    window.dispatchEvent(new CustomEvent("tamsel-progress", { detail: { job_id, state, done, total, message } }));
  window.__job_ids = () =>
    window.__calls.filter((call) => call.name === "convert_pdf_with_password").map((call) => call.args[4]);

  // A white page with a heading and lines of text, as a base64 PNG; its look follows the PDF's
  // bytes, so that different documents get different pictures.
  const page_picture = async (file_data) => {
    let seed = 7;
    for (const c of file_data.slice(0, 600)) seed = (seed * 31 + c.charCodeAt(0)) % 1000003;
    const canvas = new OffscreenCanvas(113, 160);
    const g = canvas.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, 113, 160);
    g.fillStyle = ["#2f5be0", "#c62828", "#1c7f46", "#6b4e00"][(seed >> 4) % 4];
    g.fillRect(12, 14, 40 + (seed % 40), 8);
    const figure = seed % 3 === 0 ? [12, 60, 89, 36] : null;
    if (figure) {
      g.globalAlpha = 0.35;
      g.fillRect(...figure);
      g.globalAlpha = 1;
    }
    g.fillStyle = "#b8bfcc";
    for (let y = 32, line = 0; y < 150; y += 8, line += 1) {
      if (figure && y > 54 && y < 100) continue;
      g.fillRect(12, y, (seed >> line) % 5 === 0 ? 50 : 89, 3);
    }
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
    return { success: true, image: btoa(String.fromCharCode(...bytes)), width: 113, height: 160 };
  };

  const converted_name = (args) => {
    const base = args[1].includes(".") ? args[1].slice(0, args[1].lastIndexOf(".")) : args[1];
    return `${base}.${args[2]}`;
  };
  const saved = (path) => {
    const name = path.split("/").pop();
    window.dispatchEvent(new CustomEvent("tamsel-saved", { detail: { path, name } }));
  };

  const value_for = async (name, args, answer) => {
    if (answer.respond) return answer.respond(...args);
    let value = answer.value;
    if (name === "convert_pdf_with_password" && answer.password !== undefined) {
      if (args[3] === "") return { success: false, error: "Ce PDF est protégé par un mot de passe", needs_password: true };
      if (args[3] !== answer.password) {
        return { success: false, error: "Le mot de passe est incorrect", needs_password: true };
      }
      value = defaults[name].value;
    }
    if (name === "cancel_conversion" && value === null) {
      const index = held.findIndex((call) => call.name === "convert_pdf_with_password" && call.args[4] === args[0]);
      if (index < 0) return false;
      held.splice(index, 1)[0].resolve({ success: false, error: "Conversion annulée", cancelled: true });
      return true;
    }
    if (name === "render_thumbnail" && value === null) return page_picture(args[0]);
    if (name === "save_all_files" && value === null) {
      return {
        success: true,
        saved: args[0].map((entry) => ({ filename: entry.filename, path: `${SAVED_FOLDER}/${entry.filename}` })),
        cancelled: false,
      };
    }
    // Conversions and rewrites answer with the name the program would give.
    if (value && typeof value === "object" && "filename" in value && value.filename === null) {
      value = { ...value, filename: name === "set_metadata" ? args[1] : converted_name(args) };
    }
    if ((name === "save_file" || name === "overwrite_file") && value === true) {
      saved(name === "save_file" ? `${SAVED_FOLDER}/${args[0]}` : args[0]);
    }
    return value;
  };

  const api = {};
  for (const name of Object.keys(defaults)) {
    if ((window.__without || []).includes(name)) continue;
    api[name] = async (...args) => {
      const call = { name, args: JSON.parse(JSON.stringify(args)) };
      window.__calls.push(call);
      const answer = answers[name] ?? defaults[name];
      if (answer.hold) return new Promise((resolve, reject) => held.push({ ...call, resolve, reject }));
      if (answer.reject) throw new Error(answer.reject);
      return value_for(name, args, answer);
    };
  }
  window.tamsel = Object.freeze({ api: Object.freeze(api), ready: Promise.resolve(true) });
})();
