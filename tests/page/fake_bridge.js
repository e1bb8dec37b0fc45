// A stand-in for the program's bridge, injected before the page's scripts. Every call is
// recorded in window.__calls; a test decides an operation's answer with
// window.__answer(name, {value} | {reject: text} | {hold: true}), and settles held calls with
// window.__settle(name, {value} | {reject: text}).
(() => {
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
  const answer_for = (name, args) => {
    const answer = answers[name] ?? defaults[name];
    let value = answer.value;
    // Conversions and rewrites answer with the name the program would give.
    if (value && typeof value === "object" && "filename" in value && value.filename === null) {
      const base = args[1].includes(".") ? args[1].slice(0, args[1].lastIndexOf(".")) : args[1];
      value = { ...value, filename: name === "convert_pdf" ? `${base}.${args[2]}` : args[1] };
    }
    return { ...answer, value };
  };
  const api = {};
  for (const name of Object.keys(defaults)) {
    api[name] = (...args) => {
      window.__calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      const answer = answer_for(name, args);
      if (answer.hold) return new Promise((resolve, reject) => held.push({ name, resolve, reject }));
      if (answer.reject) return Promise.reject(new Error(answer.reject));
      return Promise.resolve(answer.value);
    };
  }
  window.tamsel = Object.freeze({ api: Object.freeze(api), ready: Promise.resolve(true) });
})();
