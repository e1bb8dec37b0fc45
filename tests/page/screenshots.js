// Takes the README's screenshots of the page with the fake bridge, in the states a user meets:
// node tests/page/screenshots.js [OUTPUT_FOLDER]   (docs/ by default)

import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, open_page, pdf_file, pick } from "./harness.js";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, "..", "..", "docs"));
mkdirSync(out, { recursive: true });

const DOCUMENTS = [
  [
    "Rapport annuel 2023.pdf",
    {
      encryption: "None", title: "Rapport annuel 2023", author: "Claire Martin",
      subject: "Activité et comptes", keywords: "rapport, 2023", creator: "Writer",
      producer: "LibreOffice 7.4", creationDate: "D:20240315143000+01'00'",
      modDate: "D:20240316091500+00'00'", pageCount: 24,
      extra: { Company: "Martin & Associés", SourceModified: "D:20240314180000Z" },
    },
  ],
  ["Contrat de location.pdf", { title: "Contrat de bail", author: "Agence Dubois", pageCount: 12 }],
  [
    "Compte rendu du comité de direction du 14 mars.pdf",
    { title: "Comité de direction", subject: "Budget et recrutements", pageCount: 5 },
  ],
  ["Relevé de compte.pdf", null],
];

async function scene(browser, viewport) {
  const page = await open_page(browser, { viewport });
  // Each document gets its own properties; the last one is locked by a password.
  await page.evaluate((documents) => {
    let next = 0;
    window.__answer("get_metadata", {
      respond: () => {
        const metadata = documents[next++]?.[1];
        return metadata
          ? { success: true, metadata: { format: "PDF 1.7", ...metadata } }
          : { success: false, error: "Ce PDF est protégé par un mot de passe : il ne peut pas être lu sans lui" };
      },
    });
    window.__answer("convert_pdf_with_password", {
      respond: (data, name, format, password, job_id) => {
        if (name.startsWith("Relevé")) {
          return { success: false, error: "Ce PDF est protégé par un mot de passe", needs_password: true };
        }
        if (name.startsWith("Contrat")) return new Promise(() => window.__progress(job_id, "running", 3, 12, "Conversion, page 3 sur 12"));
        const base = name.slice(0, name.lastIndexOf("."));
        const result = { success: true, file: "UEsDBBQAAAAIAA".padEnd(64000, "A"), filename: `${base}.${format}` };
        return new Promise((resolve) => setTimeout(() => resolve(result), 1300));
      },
    });
  }, DOCUMENTS);
  // Files of a believable size.
  const files = DOCUMENTS.map(([name], index) => pdf_file(name, `${index} `.padEnd(180000 * (index + 1), "x")));
  await pick(page, files);
  const cards = page.locator(".card");
  await cards.nth(2).getByText("5 pages").waitFor();
  await cards.nth(0).locator(".thumbnail img").waitFor();

  await page.getByRole("button", { name: "Tout convertir en DOCX" }).click();
  await cards.nth(0).getByRole("button", { name: /^Enregistrer/ }).waitFor();
  await cards.nth(0).getByRole("button", { name: "Convertir en ODT" }).click();
  await cards.nth(0).getByRole("button", { name: "Enregistrer Rapport annuel 2023.odt" }).waitFor();
  await cards.nth(0).getByRole("button", { name: "Enregistrer Rapport annuel 2023.docx" }).click();
  await cards.nth(0).getByText("enregistré").first().waitFor();
  await cards.nth(3).getByLabel("Mot de passe").waitFor();
  await cards.nth(1).getByText("Conversion, page 3 sur 12").waitFor();
  await page.evaluate(() => {
    document.querySelectorAll(".notice").forEach((n) => n.remove());
    document.activeElement?.blur();
    for (const span of document.querySelectorAll(".job-elapsed")) span.dataset.started = Date.now() - 4200;
  });
  await page.waitForTimeout(1100);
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
  await page.context().close();
}
const empty = await open_page(browser, { viewport: { width: 800, height: 600 } });
await empty.screenshot({ path: join(out, "screenshot-empty.png") });
await browser.close();
console.log(`screenshots in ${out}`);
