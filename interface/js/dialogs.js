// Dialogs inside the page. A modal <dialog> would make the whole page inert, title bar included,
// so that the window could be neither moved nor closed while one is open; these make inert only
// what lies behind their backdrop (the list, the messages and any dialog below), and close on
// Escape.

const stack = []; // [{dialog, on_escape, return_focus}], the top one last
let behind = [];
let backdrop = null;

export function init_dialogs({ backdrop: element, behind: elements }) {
  backdrop = element;
  behind = elements;
  document.addEventListener("keydown", (event) => {
    const top = stack.at(-1);
    if (event.key !== "Escape" || !top) return;
    event.preventDefault();
    top.on_escape();
  });
}

function show_layers() {
  const open = stack.length > 0;
  backdrop.hidden = !open;
  for (const element of behind) element.inert = open;
  stack.forEach((entry, index) => {
    entry.dialog.inert = index < stack.length - 1;
  });
}

export const is_open = (dialog) => stack.some((entry) => entry.dialog === dialog);

// Shows `dialog`; Escape calls `on_escape` (by default it closes the dialog).
export function open_dialog(dialog, { on_escape = () => close_dialog(dialog) } = {}) {
  if (is_open(dialog)) return;
  stack.push({ dialog, on_escape, return_focus: document.activeElement });
  dialog.show();
  show_layers();
}

export function close_dialog(dialog) {
  const index = stack.findIndex((entry) => entry.dialog === dialog);
  if (index < 0) return;
  const [entry] = stack.splice(index, 1);
  dialog.inert = false;
  dialog.close();
  show_layers();
  const focus = entry.return_focus;
  if (focus?.isConnected && !focus.closest("[inert]")) focus.focus();
}
