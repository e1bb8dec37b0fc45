// The page's own title bar: moving the frameless window and its three buttons.

import { call } from "./bridge.js";
import { notify_error } from "./notices.js";

let maximized = false;

function show_maximized(button, state) {
  maximized = state;
  const label = state ? "Restaurer" : "Agrandir";
  button.title = label;
  button.setAttribute("aria-label", label);
  button.classList.toggle("is-maximized", state);
  document.documentElement.classList.toggle("window-maximized", state);
}

// The bridge has no state query: the window counts as maximized when it covers the screen's
// work area.
const covers_screen = () =>
  window.outerWidth >= screen.availWidth && window.outerHeight >= screen.availHeight;

export function init_titlebar({ drag_area, minimize, maximize, close }) {
  const toggle_maximized = async () => {
    const before = maximized;
    show_maximized(maximize, !before);
    const answer = await call("maximize_window");
    if (!answer.ok) {
      show_maximized(maximize, before);
      notify_error(`La fenêtre n'a pas pu être ${before ? "restaurée" : "agrandie"} : ${answer.error}`);
    }
  };

  drag_area.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || event.target.closest("button")) return;
    call("start_drag");
  });
  drag_area.addEventListener("dblclick", (event) => {
    if (!event.target.closest("button")) toggle_maximized();
  });
  maximize.addEventListener("click", toggle_maximized);
  minimize.addEventListener("click", async () => {
    const answer = await call("minimize_window");
    if (!answer.ok) notify_error(`La fenêtre n'a pas pu être réduite : ${answer.error}`);
  });
  close.addEventListener("click", async () => {
    const answer = await call("close_window");
    if (!answer.ok) notify_error(`La fenêtre n'a pas pu être fermée : ${answer.error}`);
  });

  let resize_timer = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resize_timer);
    resize_timer = setTimeout(() => show_maximized(maximize, covers_screen()), 150);
  });
  show_maximized(maximize, false);
}
