// The page's own title bar: moving the frameless window and its three buttons.

import { call } from "./bridge.js";
import { with_reason } from "./format.js";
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

// `close` asks `on_close`, which decides whether the window may close.
export async function close_window() {
  const answer = await call("close_window");
  if (!answer.ok) notify_error(with_reason("La fenêtre n'a pas pu être fermée", answer.error));
}

export function init_titlebar({ drag_area, minimize, maximize, close, on_close }) {
  const toggle_maximized = async () => {
    const before = maximized;
    show_maximized(maximize, !before);
    const answer = await call("maximize_window");
    if (!answer.ok) {
      show_maximized(maximize, before);
      notify_error(
        with_reason(`La fenêtre n'a pas pu être ${before ? "restaurée" : "agrandie"}`, answer.error),
      );
    }
  };

  // The system's move takes the mouse until the button is released, so it starts only once the
  // pointer moves with the button down: a double click stays with the page.
  let pressed = null;
  drag_area.addEventListener("mousedown", (event) => {
    pressed = null;
    if (event.button !== 0 || event.detail > 1 || event.target.closest("button")) return;
    pressed = { x: event.screenX, y: event.screenY };
  });
  window.addEventListener("mousemove", (event) => {
    if (!pressed) return;
    if (!(event.buttons & 1)) {
      pressed = null;
      return;
    }
    if (Math.abs(event.screenX - pressed.x) + Math.abs(event.screenY - pressed.y) < 3) return;
    pressed = null;
    call("start_drag");
  });
  window.addEventListener("mouseup", () => {
    pressed = null;
  });
  drag_area.addEventListener("dblclick", (event) => {
    if (!event.target.closest("button")) toggle_maximized();
  });
  maximize.addEventListener("click", toggle_maximized);
  minimize.addEventListener("click", async () => {
    const answer = await call("minimize_window");
    if (!answer.ok) notify_error(with_reason("La fenêtre n'a pas pu être réduite", answer.error));
  });
  close.addEventListener("click", on_close);

  let resize_timer = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resize_timer);
    resize_timer = setTimeout(() => show_maximized(maximize, covers_screen()), 150);
  });
  show_maximized(maximize, false);
}
