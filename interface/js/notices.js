// Messages that belong to no card (refused files, the update, the window): a strip at the foot
// of the window that takes its own room, so it never lies over the cards' buttons. Passing
// messages go by themselves; an error stays until it is closed, and only the newest few are kept.
// A document's own messages are shown in its card instead.

const MAX_SHOWN = 3;
const FADE_AFTER_MS = 6000;

let region = null;

export function init_notices(element) {
  region = element;
}

export function notify(kind, text) {
  const item = document.createElement("div");
  item.className = `notice notice-${kind}`;
  if (kind === "error") item.setAttribute("role", "alert");
  const message = document.createElement("p");
  message.className = "notice-text";
  message.textContent = text;
  const close = document.createElement("button");
  close.type = "button";
  close.className = "notice-close";
  close.title = "Fermer ce message";
  close.setAttribute("aria-label", "Fermer ce message");
  close.textContent = "×";
  close.addEventListener("click", () => item.remove());
  item.append(message, close);
  region.append(item);
  while (region.children.length > MAX_SHOWN) region.firstElementChild.remove();
  if (kind !== "error") setTimeout(() => item.remove(), FADE_AFTER_MS);
  return item;
}

export const notify_error = (text) => notify("error", text);
export const notify_success = (text) => notify("success", text);
export const notify_info = (text) => notify("info", text);

// Told to screen readers only, for what the page already shows in place.
let quiet_region = null;
export function init_announcer(element) {
  quiet_region = element;
}
export function announce(text) {
  if (!quiet_region) return;
  quiet_region.textContent = "";
  setTimeout(() => {
    quiet_region.textContent = text;
  }, 50);
}
