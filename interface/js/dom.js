// A small element builder: el("button", {class: "primary", onclick}, "Texte").

export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith("on")) element.addEventListener(name.slice(2), value);
    else if (name === "class") element.className = value;
    else element.setAttribute(name, value === true ? "" : value);
  }
  element.append(...children.flat(Infinity).filter((child) => child !== null && child !== undefined));
  return element;
}

// Replaces the content of `container`; when the focus was inside, it moves to the first
// focusable element of the new content, or to `fallback`.
export function replace_content(container, children, fallback) {
  const had_focus = container.contains(document.activeElement);
  container.replaceChildren(...children.flat().filter(Boolean));
  if (!had_focus) return;
  const next = container.querySelector("button:not([disabled]), input, [tabindex]");
  (next || fallback)?.focus();
}

export const quoted = (name) => `« ${name} »`;
