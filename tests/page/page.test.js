// The page's behaviour in Chromium against a fake bridge: getting documents, conversion,
// metadata, errors and the title bar.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  answer, calls, card, close_page, drop, eventually, launch, notices, open_page, pdf_bytes,
  pdf_file, pick, settle,
} from "./harness.js";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Opens a page, runs `body` with it and checks that it logged no script error.
const with_page = (options, body) => async () => {
  const page = await open_page(browser, options);
  try {
    await body(page);
  } finally {
    await close_page(page);
  }
};

describe("getting documents", () => {
  test("picked PDFs become cards with their size, page count and main metadata", with_page({}, async (page) => {
    await pick(page, [pdf_file("rapport.pdf", "a"), pdf_file("annexe.PDF", "b")]);
    const first = card(page, "rapport.pdf");
    await first.getByText("3 pages").waitFor();
    assert.match(await first.locator(".card-facts").textContent(), /^\d+ octets · 3 pages$/);
    assert.equal(await first.locator("dd").first().textContent(), "Rapport annuel");
    await card(page, "annexe.PDF").getByText("Claire Martin").waitFor();
    assert.equal(await page.locator("#document-count").textContent(), "(2)");

    // The payload is the file itself as a data URL.
    const read = await calls(page, "get_metadata");
    assert.equal(read.length, 2);
    const [header, base64] = read[0].args[0].split(",");
    assert.match(header, /^data:application\/pdf;base64$/);
    assert.deepEqual(Buffer.from(base64, "base64"), pdf_bytes("a"));
  }));

  test("files dropped anywhere show the drop state; non-PDFs are refused by name or content", with_page({}, async (page) => {
    const { dropping } = await drop(page, [
      pdf_file("bon.pdf"),
      { name: "photo.png", mimeType: "image/png", buffer: Buffer.from("\x89PNG\r\n") },
      { name: "faux.pdf", mimeType: "application/pdf", buffer: Buffer.from("pas un pdf du tout") },
      { name: "vide.pdf", mimeType: "application/pdf", buffer: Buffer.alloc(0) },
    ]);
    assert.ok(dropping, "no drop state while files were dragged over the window");
    await card(page, "bon.pdf").waitFor();
    assert.equal(await page.locator(".card").count(), 1);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dropping")), false);
    const shown = await eventually(async () => {
      const texts = await notices(page);
      return texts.length >= 3 && texts;
    });
    for (const name of ["photo.png", "faux.pdf", "vide.pdf"]) {
      assert.ok(shown.some((t) => t.includes(`« ${name} »`) && t.includes("seuls les fichiers PDF")), name);
    }
    assert.equal(await page.locator('#notices [role="alert"]').count(), 3);
  }));

  test("outside the program the page says so and failures name the missing program", with_page({ bridge: false }, async (page) => {
    await page.getByRole("alert").filter({ hasText: "en dehors de PDF Tamsel" }).waitFor();
    await pick(page, [pdf_file("seul.pdf")]);
    await card(page, "seul.pdf").getByText(/Impossible de lire les propriétés : .*pas relié/).waitFor();
    await card(page, "seul.pdf").getByRole("button", { name: "Convertir en DOCX" }).click();
    await card(page, "seul.pdf").getByText(/La conversion en DOCX a échoué : .*pas relié/).waitFor();
  }));
});

describe("conversion", () => {
  test("runs with visible progress, several at once, and keeps the result after a cancelled save", with_page({}, async (page) => {
    await pick(page, [pdf_file("long.pdf")]);
    const doc = card(page, "long.pdf");
    await doc.getByText("3 pages").waitFor();
    await answer(page, "convert_pdf", { hold: true });
    await doc.getByRole("button", { name: "Convertir en DOCX" }).click();
    const progress = doc.getByRole("progressbar", { name: "Conversion de long.pdf en DOCX" });
    await progress.waitFor();
    assert.ok(await doc.getByRole("button", { name: "Convertir en DOCX" }).isDisabled());
    // The page stays usable: a second conversion starts while the first runs.
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByRole("progressbar", { name: "Conversion de long.pdf en ODT" }).waitFor();
    assert.equal(await page.evaluate(() => window.__held("convert_pdf")), 2);
    const [docx_call, odt_call] = await calls(page, "convert_pdf");
    assert.deepEqual(docx_call.args.slice(1), ["long.pdf", "docx"]);
    assert.deepEqual(odt_call.args.slice(1), ["long.pdf", "odt"]);
    assert.match(docx_call.args[0], /^data:application\/pdf;base64,/);
    // A long conversion shows that it is still working.
    await eventually(async () => /^[1-9]\d* s$/.test(await doc.locator(".job-elapsed").first().textContent()));

    await settle(page, "convert_pdf", { value: { success: true, file: "UEsDBA==", filename: "long.docx" } });
    const save = doc.getByRole("button", { name: "Enregistrer long.docx" });
    await save.waitFor();
    assert.ok(await progress.count() === 0);
    assert.ok(await doc.getByRole("progressbar", { name: /ODT/ }).isVisible(), "the ODT conversion stopped");

    await answer(page, "save_file", { value: false });
    await save.click();
    await eventually(async () => (await notices(page)).some((t) => t.includes("n'a pas été enregistré")));
    await answer(page, "save_file", { value: true });
    await save.click();
    await doc.getByText("enregistré", { exact: false }).waitFor();
    await doc.getByRole("button", { name: "Enregistrer à nouveau long.docx" }).waitFor();
    const saves = await calls(page, "save_file");
    assert.deepEqual(saves.map((c) => c.args), [["long.docx", "UEsDBA=="], ["long.docx", "UEsDBA=="]]);
  }));

  test("a failure shows the program's own message, plainly, with a way to retry", with_page({}, async (page) => {
    await pick(page, [pdf_file("lettre.pdf")]);
    const doc = card(page, "lettre.pdf");
    const missing = "La conversion en ODT nécessite la bibliothèque de conversion pandoc";
    await answer(page, "convert_pdf", { value: { success: false, error: missing } });
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByText(`La conversion en ODT a échoué : ${missing}`).waitFor();
    assert.ok((await notices(page)).some((t) => t.includes("« lettre.pdf »") && t.includes(missing)));

    // A rejected call is a failure too.
    await answer(page, "convert_pdf", { reject: "convert_pdf attend 3 argument(s)" });
    await doc.getByRole("button", { name: "Réessayer" }).click();
    await doc.getByText("La conversion en ODT a échoué : convert_pdf attend 3 argument(s)").waitFor();
  }));

  test("« Tout convertir » converts every document", with_page({}, async (page) => {
    await pick(page, [pdf_file("a.pdf", "a"), pdf_file("b.pdf", "b")]);
    await card(page, "b.pdf").getByText("3 pages").waitFor();
    await page.getByRole("button", { name: "Tout convertir en DOCX" }).click();
    await card(page, "a.pdf").getByRole("button", { name: "Enregistrer a.docx" }).waitFor();
    await card(page, "b.pdf").getByRole("button", { name: "Enregistrer b.docx" }).waitFor();
    const names = (await calls(page, "convert_pdf")).map((c) => c.args.slice(1).join(" "));
    assert.deepEqual(names.sort(), ["a.pdf docx", "b.pdf docx"]);
  }));
});

describe("metadata", () => {
  const open_properties = async (page, name) => {
    await card(page, name).getByText("3 pages").waitFor();
    await card(page, name).getByRole("button", { name: "Propriétés…" }).click();
    return page.getByRole("dialog", { name: "Propriétés du document" });
  };

  test("the form is filled from get_metadata, shows the rest read-only and saves a copy", with_page({}, async (page) => {
    await pick(page, [pdf_file("rapport.pdf")]);
    const dialog = await open_properties(page, "rapport.pdf");
    assert.equal(await dialog.getByLabel("Titre").inputValue(), "Rapport annuel");
    assert.equal(await dialog.getByLabel("Auteur").inputValue(), "Claire Martin");
    assert.equal(await dialog.getByLabel("Producteur").inputValue(), "LibreOffice 7.4");
    assert.equal(await page.evaluate(() => document.activeElement.id), "meta-title");
    const readonly = await dialog.locator("#meta-readonly").innerText();
    assert.match(readonly, /Date de création\s+15 juin 2023 à 14:30 \(UTC\+02:00\)/);
    assert.match(readonly, /Date de modification\s+2 janvier 2024 à 09:05 \(UTC\)/);
    assert.match(readonly, /Format\s+PDF 1\.7/);
    assert.match(readonly, /Nombre de pages\s+3/);
    assert.equal(await dialog.locator("#meta-readonly input").count(), 0);
    // Without a known path the original cannot be replaced.
    assert.equal(await dialog.getByRole("button", { name: "Remplacer l'original…" }).count(), 0);
    await dialog.getByText("L'emplacement du fichier d'origine n'est pas connu").waitFor();

    await dialog.getByLabel("Titre").fill("  Nouveau titre  ");
    await dialog.getByLabel("Mots-clés").fill("budget, 2024");
    await answer(page, "save_file", { value: false });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.getByText("La copie n'a pas été enregistrée").waitFor();
    // Retrying after a cancelled dialog reuses the rewritten PDF.
    await answer(page, "save_file", { value: true });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.waitFor({ state: "hidden" });

    const [rewrite] = await calls(page, "set_metadata");
    assert.equal((await calls(page, "set_metadata")).length, 1);
    assert.match(rewrite.args[0], /^data:application\/pdf;base64,/);
    assert.equal(rewrite.args[1], "rapport.pdf");
    assert.deepEqual(rewrite.args[2], {
      title: "  Nouveau titre  ", author: "Claire Martin", subject: "", keywords: "budget, 2024",
      creator: "Writer", producer: "LibreOffice 7.4",
    });
    const saves = await calls(page, "save_file");
    assert.deepEqual(saves.at(-1).args, ["rapport.pdf", "JVBERi1SRVdSSVRURU4="]);
    assert.equal((await calls(page, "overwrite_file")).length, 0);
  }));

  // The program announces local paths just before or just after the page sees the files.
  for (const when of ["before", "after"]) {
    test(`the original is replaced only after confirmation, when its path was announced ${when}`, with_page({}, async (page) => {
      const file = pdf_file("contrat.pdf");
      const announce = (size) => page.evaluate(([s]) => {
        window.dispatchEvent(new CustomEvent("tamsel-files", {
          detail: [{ name: "contrat.pdf", path: "/home/claire/contrat.pdf", size: s }],
        }));
      }, [size]);
      if (when === "before") await announce(file.buffer.length);
      await pick(page, [file]);
      if (when === "after") await announce(file.buffer.length);
      const dialog = await open_properties(page, "contrat.pdf");
      await dialog.getByText("/home/claire/contrat.pdf").waitFor();
      await dialog.getByLabel("Titre").fill("Contrat signé");
      const replace = dialog.getByRole("button", { name: "Remplacer l'original…" });
      await replace.click();
      const confirm = dialog.getByRole("group", { name: /Remplacer le fichier « \/home\/claire\/contrat\.pdf »/ });
      await confirm.waitFor();
      await confirm.getByRole("button", { name: "Annuler" }).click();
      assert.equal(await confirm.isVisible(), false);
      assert.equal((await calls(page, "overwrite_file")).length, 0);

      await replace.click();
      await confirm.getByRole("button", { name: "Remplacer le fichier" }).click();
      await dialog.waitFor({ state: "hidden" });
      const [overwrite] = await calls(page, "overwrite_file");
      assert.deepEqual(overwrite.args, ["/home/claire/contrat.pdf", "JVBERi1SRVdSSVRURU4="]);
      // The card now shows the document as it is on disk.
      await card(page, "contrat.pdf").getByText("Contrat signé").waitFor();
      await page.getByRole("button", { name: "Convertir en DOCX", exact: true }).click();
      await eventually(async () => (await calls(page, "convert_pdf")).length === 1);
      assert.equal((await calls(page, "convert_pdf"))[0].args[0], "data:application/pdf;base64,JVBERi1SRVdSSVRURU4=");
    }));
  }

  test("a path announced for another file of the same name is not used", with_page({}, async (page) => {
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("tamsel-files", {
      detail: [{ name: "contrat.pdf", path: "/ailleurs/contrat.pdf", size: 1 }],
    })));
    await pick(page, [pdf_file("contrat.pdf")]);
    const dialog = await open_properties(page, "contrat.pdf");
    assert.equal(await dialog.getByRole("button", { name: "Remplacer l'original…" }).count(), 0);
  }));

  test("failures of set_metadata and overwrite_file are shown and the dialog stays", with_page({}, async (page) => {
    const file = pdf_file("x.pdf");
    await page.evaluate((size) => window.dispatchEvent(new CustomEvent("tamsel-files", {
      detail: [{ name: "x.pdf", path: "/tmp/x.pdf", size }],
    })), file.buffer.length);
    await pick(page, [file]);
    const dialog = await open_properties(page, "x.pdf");
    await answer(page, "set_metadata", { value: { success: false, error: "not a dict" } });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.getByRole("alert").filter({ hasText: "n'ont pas pu être modifiées : not a dict" }).waitFor();
    assert.equal((await calls(page, "save_file")).length, 0);

    await answer(page, "set_metadata", { value: { success: true, file: "JVBERg==", filename: "x.pdf" } });
    await answer(page, "overwrite_file", { value: false });
    await dialog.getByRole("button", { name: "Remplacer l'original…" }).click();
    await dialog.getByRole("button", { name: "Remplacer le fichier" }).click();
    await dialog.getByRole("alert").filter({ hasText: "Le remplacement de « /tmp/x.pdf » a échoué" }).waitFor();
    assert.ok(await dialog.isVisible());
    // The page still holds the document as it was read.
    await page.keyboard.press("Escape");
    await card(page, "x.pdf").getByRole("button", { name: "Convertir en DOCX" }).click();
    await eventually(async () => (await calls(page, "convert_pdf")).length === 1);
    assert.equal((await calls(page, "convert_pdf"))[0].args[0], (await calls(page, "get_metadata"))[0].args[0]);
  }));
});

describe("errors and update", () => {
  test("an unreadable PDF's metadata failure is shown on its card and can be read again", with_page({}, async (page) => {
    await answer(page, "get_metadata", { value: { success: false, error: "cannot recognize xref format" } });
    await pick(page, [pdf_file("abime.pdf")]);
    const doc = card(page, "abime.pdf");
    await doc.getByText("Impossible de lire les propriétés : cannot recognize xref format").waitFor();
    assert.ok(await doc.getByRole("button", { name: "Propriétés…" }).isDisabled());
    assert.ok((await notices(page)).some((t) => t.includes("« abime.pdf »") && t.includes("xref")));
    await answer(page, "get_metadata", { value: { success: true, metadata: { title: "Réparé" } } });
    await doc.getByRole("button", { name: "Relire" }).click();
    await doc.getByText("Réparé").waitFor();
    assert.ok(await doc.getByRole("button", { name: "Propriétés…" }).isEnabled());
  }));

  test("the update button reports success and failure", with_page({}, async (page) => {
    const update = page.getByRole("button", { name: "Mettre à jour" });
    await answer(page, "download_and_update", { hold: true });
    await update.click();
    assert.ok(await page.locator("#btn-update").isDisabled());
    await settle(page, "download_and_update", { value: { success: false, error: "Could not resolve host" } });
    await page.getByRole("alert").filter({ hasText: "La mise à jour a échoué : Could not resolve host" }).waitFor();
    await answer(page, "download_and_update", { value: { success: true } });
    await update.click();
    await page.locator(".notice-success").filter({ hasText: "La mise à jour a été téléchargée" }).waitFor();
    assert.equal((await calls(page, "download_and_update")).length, 2);
  }));
});

describe("title bar", () => {
  test("press, double-click and buttons call the window operations", with_page({}, async (page) => {
    const names = async () => (await calls(page)).map((c) => c.name);
    await page.locator("#drag-area").dispatchEvent("mousedown", { button: 0, detail: 1 });
    assert.deepEqual(await names(), ["start_drag"]);
    await page.locator("#drag-area").dispatchEvent("mousedown", { button: 2, detail: 1 });
    await page.getByRole("button", { name: "Mettre à jour" }).dispatchEvent("mousedown", { button: 0, detail: 1 });
    assert.deepEqual(await names(), ["start_drag"]);

    const maximize = page.locator("#btn-maximize");
    assert.equal(await maximize.getAttribute("title"), "Agrandir");
    await page.locator("#drag-area").dblclick();
    await eventually(async () => (await maximize.getAttribute("title")) === "Restaurer");
    assert.equal(await maximize.getAttribute("aria-label"), "Restaurer");
    await page.getByRole("button", { name: "Restaurer" }).click();
    await eventually(async () => (await maximize.getAttribute("title")) === "Agrandir");
    await page.getByRole("button", { name: "Réduire" }).click();
    await page.getByRole("button", { name: "Fermer", exact: true }).click();
    await eventually(async () => (await names()).includes("close_window"));
    const window_calls = (await names()).filter((n) => n !== "start_drag");
    assert.deepEqual(window_calls, ["maximize_window", "maximize_window", "minimize_window", "close_window"]);
    for (const id of ["btn-minimize", "btn-maximize", "btn-close"]) {
      assert.ok(await page.locator(`#${id}`).getAttribute("title"), `${id} has no tooltip`);
    }
  }));

  test("a refused window operation is reported and the maximize icon is put back", with_page({}, async (page) => {
    await answer(page, "maximize_window", { reject: "La fenêtre a été fermée" });
    await page.getByRole("button", { name: "Agrandir" }).click();
    await page.getByRole("alert").filter({ hasText: "n'a pas pu être agrandie : La fenêtre a été fermée" }).waitFor();
    assert.equal(await page.locator("#btn-maximize").getAttribute("title"), "Agrandir");
  }));

  test("the maximize icon follows a window that covers the screen", with_page({}, async (page) => {
    await page.evaluate(() => {
      Object.defineProperty(screen, "availWidth", { value: 1000, configurable: true });
      Object.defineProperty(screen, "availHeight", { value: 700, configurable: true });
    });
    await page.setViewportSize({ width: 1000, height: 700 });
    await eventually(async () => (await page.locator("#btn-maximize").getAttribute("title")) === "Restaurer");
    await page.evaluate(() => {
      Object.defineProperty(screen, "availWidth", { value: 1920, configurable: true });
      window.dispatchEvent(new Event("resize"));
    });
    await eventually(async () => (await page.locator("#btn-maximize").getAttribute("title")) === "Agrandir");
  }));
});

describe("layout and keyboard", () => {
  for (const viewport of [{ width: 800, height: 600 }, { width: 1200, height: 800 }]) {
    test(`at ${viewport.width}×${viewport.height} nothing spills out sideways and the dialog fits`, with_page({ viewport }, async (page) => {
      await pick(page, [pdf_file("un nom de fichier vraiment très long pour voir ce qui se passe.pdf", "a"), pdf_file("b.pdf", "b")]);
      await page.locator(".card").nth(1).getByText("3 pages").waitFor();
      await answer(page, "convert_pdf", { hold: true });
      await page.getByRole("button", { name: "Tout convertir en DOCX" }).click();
      const overflow = () => page.evaluate(() => [...document.querySelectorAll("main, .card, .titlebar")]
        .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.className || e.tagName));
      assert.deepEqual(await overflow(), []);
      await page.locator(".card").first().getByRole("button", { name: "Propriétés…" }).click();
      const box = await page.getByRole("dialog").boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height);
      const save = await page.getByRole("button", { name: "Enregistrer une copie…" }).boundingBox();
      assert.ok(save.y + save.height <= viewport.height, "the dialog's buttons are off screen");
    }));
  }

  test("everything is reachable with the keyboard", with_page({}, async (page) => {
    // Set up before any key press, so that the chooser opened by Enter is caught.
    const chooser = page.waitForEvent("filechooser");
    const order = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(order, ["btn-update", "btn-minimize", "btn-maximize", "btn-close", "btn-pick"]);
    await page.keyboard.press("Enter");
    await (await chooser).setFiles([pdf_file("clavier.pdf")]);
    await card(page, "clavier.pdf").getByText("3 pages").waitFor();
    await card(page, "clavier.pdf").getByRole("button", { name: "Propriétés…" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "hidden" });
  }));
});
