// Opening the page in Debian's Chromium, with or without the fake bridge, and small helpers.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_URL = pathToFileURL(join(here, "..", "..", "interface", "index.html")).href;
const FAKE_BRIDGE = readFileSync(join(here, "fake_bridge.js"), "utf8");

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    // The program's web view lets a local page load its module scripts from file://.
    args: ["--allow-file-access-from-files", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

// A fresh page; `bridge: false` opens it as a browser would, outside the program; `without`
// names operations that the program does not offer.
export async function open_page(browser, { bridge = true, viewport = { width: 1200, height: 800 }, without = [] } = {}) {
  const context = await browser.newContext({ viewport, locale: "fr-FR" });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  if (bridge) {
    await page.addInitScript((names) => {
      window.__without = names;
    }, without);
    await page.addInitScript(FAKE_BRIDGE);
  }
  await page.goto(PAGE_URL);
  await page.waitForLoadState("load");
  page.problems = problems;
  return page;
}

export async function close_page(page) {
  assert.deepEqual(page.problems, [], "the page logged script errors");
  await page.context().close();
}

// A small but well-formed PDF of `pages` pages.
export function pdf_bytes(label = "Tamsel") {
  const text = `%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n% ${label}\ntrailer<</Root 1 0 R>>\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

export const pdf_file = (name, label) => ({ name, mimeType: "application/pdf", buffer: pdf_bytes(label) });

export const calls = (page, name) =>
  page.evaluate((n) => window.__calls.filter((call) => !n || call.name === n), name);
export const answer = (page, name, value) => page.evaluate(([n, v]) => window.__answer(n, v), [name, value]);
export const settle = (page, name, value) => page.evaluate(([n, v]) => window.__settle(n, v), [name, value]);
// The conversions the page started: [{args: [file_data, filename, target_format, password, job_id]}].
export const conversions = (page) => calls(page, "convert_pdf_with_password");
export const progress = (page, ...detail) => page.evaluate((d) => window.__progress(...d), detail);
export const dispatch = (page, type, detail = {}) =>
  page.evaluate(([t, d]) => window.dispatchEvent(new CustomEvent(t, { detail: d })), [type, detail]);

// Gives files to the page through its "Choisir des PDF…" button and the file chooser.
export async function pick(page, files, button = /Choisir des PDF|Ajouter des PDF/) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: button }).first().click();
  await (await chooser).setFiles(files);
}

// Drops files on `selector` as a user dragging them from a file manager would.
export async function drop(page, files, selector = "main") {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const file of list) {
      const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], file.name, { type: file.mimeType }));
    }
    return data;
  }, files.map((f) => ({ name: f.name, mimeType: f.mimeType, base64: f.buffer.toString("base64") })));
  await page.dispatchEvent(selector, "dragenter", { dataTransfer: transfer });
  await page.dispatchEvent(selector, "dragover", { dataTransfer: transfer });
  const dropping = await page.evaluate(() => document.documentElement.classList.contains("dropping"));
  await page.dispatchEvent(selector, "drop", { dataTransfer: transfer });
  return { dropping };
}

// Waits until `check` holds (it may throw or answer false meanwhile).
export async function eventually(check, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      const result = await check();
      if (result !== false) return result;
      if (Date.now() > end) assert.fail("condition still false");
    } catch (error) {
      if (Date.now() > end) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const card = (page, name) =>
  page.locator(".card", { has: page.getByRole("heading", { name, exact: true }) });
export const notices = (page) => page.locator("#notices .notice-text").allTextContents();
