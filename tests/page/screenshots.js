// Takes the README's screenshots of the page with the fake bridge, in the states a user meets:
// node tests/page/screenshots.js [OUTPUT_FOLDER]   (docs/ by default)

import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { answer, launch, open_page, pdf_file, pick, settle } from "./harness.js";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, "..", "..", "docs"));
mkdirSync(out, { recursive: true });

async function scene(browser, viewport) {
  const page = await open_page(browser, { viewport });
  await pick(page, [
    pdf_file("Rapport annuel 2023.pdf", "a"),
    pdf_file("Contrat de location.pdf", "b"),
    pdf_file("Notes de réunion.pdf", "c"),
  ]);
  await page.locator(".card").nth(2).getByText("3 pages").waitFor();
  const cards = page.locator(".card");
  await cards.nth(0).getByRole("button", { name: "Convertir en DOCX" }).click();
  await cards.nth(0).getByRole("button", { name: /^Enregistrer/ }).waitFor();
  await answer(page, "convert_pdf", { hold: true });
  await cards.nth(1).getByRole("button", { name: "Convertir en DOCX" }).click();
  await answer(page, "convert_pdf", {
    value: { success: false, error: "La conversion en ODT nécessite pandoc, qui n'est pas installé" },
  });
  await cards.nth(2).getByRole("button", { name: "Convertir en ODT" }).click();
  await cards.nth(2).locator(".inline-error").waitFor();
  await page.evaluate(() => document.querySelectorAll(".notice").forEach((n) => n.remove()));
  await page.waitForTimeout(2200);
  return page;
}

const browser = await launch();
for (const viewport of [{ width: 800, height: 600 }, { width: 1200, height: 800 }]) {
  const page = await scene(browser, viewport);
  await page.screenshot({ path: join(out, `screenshot-${viewport.width}x${viewport.height}.png`) });
  if (viewport.width === 1200) {
    await page.locator(".card").nth(0).getByRole("button", { name: "Propriétés…" }).click();
    await page.getByRole("dialog").waitFor();
    await page.screenshot({ path: join(out, "screenshot-metadata.png") });
  }
  await settle(page, "convert_pdf", { value: { success: true, file: "UEsDBA==", filename: "x.docx" } });
  await page.context().close();
}
const empty = await open_page(browser, { viewport: { width: 800, height: 600 } });
await empty.screenshot({ path: join(out, "screenshot-empty.png") });
await browser.close();
console.log(`screenshots in ${out}`);
