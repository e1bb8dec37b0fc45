// The page's behaviour in Chromium against a fake bridge: getting documents, conversion, saving,
// metadata, messages, the title bar and closing.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  answer, calls, card, close_page, conversions, dispatch, drop, eventually, launch, notices,
  open_page, pdf_bytes, pdf_file, pick, progress, settle,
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

const announce_path = (page, name, path, size) => dispatch(page, "tamsel-files", [{ name, path, size }]);

// A card with one finished conversion of `format`.
async function converted(page, name, format = "docx") {
  const doc = card(page, name);
  await doc.getByText("3 pages").waitFor();
  await doc.getByRole("button", { name: `Convertir en ${format.toUpperCase()}` }).click();
  const base = name.slice(0, name.lastIndexOf("."));
  await doc.getByRole("button", { name: `Enregistrer ${base}.${format}` }).waitFor();
  return doc;
}

describe("getting documents", () => {
  test("picked PDFs become cards with their first page, size, page count and main metadata", with_page({}, async (page) => {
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

    // The first page is drawn once per card, and kept while the card changes.
    const picture = first.locator(".thumbnail img");
    await picture.waitFor();
    assert.match(await picture.getAttribute("src"), /^data:image\/png;base64,iVBOR/);
    assert.ok((await picture.evaluate((img) => img.naturalWidth)) > 0, "the picture does not load");
    await converted(page, "rapport.pdf");
    await card(page, "rapport.pdf").getByRole("button", { name: "Enregistrer rapport.docx" }).click();
    await card(page, "rapport.pdf").getByText(/enregistré/).waitFor();
    const drawn = await calls(page, "render_thumbnail");
    assert.deepEqual(drawn.map((c) => c.args[0]), read.map((c) => c.args[0]));
  }));

  test("a card whose first page cannot be drawn keeps its badge", with_page({}, async (page) => {
    await answer(page, "render_thumbnail", { value: { success: false, error: "Page illisible" } });
    await pick(page, [pdf_file("sans-image.pdf")]);
    await card(page, "sans-image.pdf").getByText("3 pages").waitFor();
    assert.equal(await card(page, "sans-image.pdf").locator(".thumbnail .file-badge").textContent(), "PDF");
    assert.equal(await card(page, "sans-image.pdf").locator(".thumbnail img").count(), 0);
  }));

  test("files dropped anywhere show the drop state; others are refused with the right reason", with_page({}, async (page) => {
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
      const texts = await page.locator('#notices [role="alert"] .notice-text').allTextContents();
      return texts.length === 3 && texts;
    });
    assert.deepEqual(shown, [
      "« photo.png » n'est pas un PDF : seuls les fichiers PDF sont acceptés.",
      "« faux.pdf » porte l'extension .pdf mais n'est pas un PDF : seuls les fichiers PDF sont acceptés.",
      "« vide.pdf » est vide.",
    ]);
  }));

  test("the same file given twice makes one card; another file of the same name its own", with_page({}, async (page) => {
    await drop(page, [pdf_file("double.pdf", "a")]);
    await card(page, "double.pdf").getByText("3 pages").waitFor();
    await drop(page, [pdf_file("double.pdf", "a")]);
    await pick(page, [pdf_file("double.pdf", "a")], /Ajouter des PDF/);
    await eventually(async () => (await notices(page)).some((t) => t.includes("« double.pdf » est déjà dans la liste")));
    assert.equal(await page.locator(".card").count(), 1);
    await drop(page, [pdf_file("double.pdf", "b")]); // same name and size, other contents
    await eventually(async () => (await page.locator(".card").count()) === 2);
    assert.equal((await calls(page, "get_metadata")).length, 2);
  }));

  test("dropped files take the paths the program announces, so their original can be replaced", with_page({}, async (page) => {
    const file = pdf_file("déposé.pdf");
    await drop(page, [file]);
    await announce_path(page, "déposé.pdf", "/home/claire/déposé.pdf", file.buffer.length);
    const doc = card(page, "déposé.pdf");
    await doc.getByText("3 pages").waitFor();
    assert.equal(await doc.locator(".card-name").getAttribute("title"), "/home/claire/déposé.pdf");
    await doc.getByRole("button", { name: "Propriétés…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remplacer l'original…" }).waitFor();
  }));

  test("outside the program the page says so and failures name the missing program", with_page({ bridge: false }, async (page) => {
    await page.getByRole("alert").filter({ hasText: "en dehors de PDF Tamsel" }).waitFor();
    await pick(page, [pdf_file("seul.pdf")]);
    await card(page, "seul.pdf").getByText(/Impossible de lire les propriétés : .*pas relié/).waitFor();
    await card(page, "seul.pdf").getByRole("button", { name: "Convertir en DOCX" }).click();
    await card(page, "seul.pdf").getByText(/La conversion a échoué : .*pas relié/).waitFor();
  }));
});

describe("conversion", () => {
  test("each conversion has its own job id, waits, then shows the program's progress", with_page({}, async (page) => {
    await pick(page, [pdf_file("long.pdf")]);
    const doc = card(page, "long.pdf");
    await doc.getByText("3 pages").waitFor();
    await answer(page, "convert_pdf_with_password", { hold: true });
    await doc.getByRole("button", { name: "Convertir en DOCX" }).click();
    const docx = doc.getByRole("progressbar", { name: "Conversion de long.pdf en DOCX" });
    await docx.waitFor();
    assert.ok(await doc.getByRole("button", { name: "Convertir en DOCX" }).isDisabled());
    // The page stays usable: a second conversion starts while the first runs.
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByRole("progressbar", { name: "Conversion de long.pdf en ODT" }).waitFor();
    const [docx_call, odt_call] = await conversions(page);
    assert.deepEqual(docx_call.args.slice(1, 4), ["long.pdf", "docx", ""]);
    assert.deepEqual(odt_call.args.slice(1, 4), ["long.pdf", "odt", ""]);
    assert.match(docx_call.args[0], /^data:application\/pdf;base64,/);
    const [docx_id, odt_id] = [docx_call.args[4], odt_call.args[4]];
    assert.ok(docx_id && odt_id && docx_id !== odt_id, "each conversion needs its own job id");
    assert.equal((await calls(page, "convert_pdf")).length, 0);

    const row = (format) => doc.locator(`.job[data-format="${format}"]`);
    await progress(page, docx_id, "queued");
    await row("docx").getByText("Conversion en DOCX en attente…").waitFor();
    await progress(page, docx_id, "running", 3, 12, "Conversion, page 3 sur 12");
    await row("docx").getByText("Conversion, page 3 sur 12").waitFor();
    assert.deepEqual(
      await docx.evaluate((bar) => ["aria-valuenow", "aria-valuemax"].map((a) => bar.getAttribute(a))),
      ["3", "12"],
    );
    assert.match(await row("odt").textContent(), /Conversion en ODT en cours…/, "progress reached the other job");
    // A long conversion shows that it is still working, and never "0 s".
    await eventually(async () => /^[1-9]\d* s$/.test(await row("odt").locator(".job-elapsed").textContent()));

    await settle(page, "convert_pdf_with_password", { value: { success: true, file: "UEsDBA==", filename: "long.docx" } });
    await doc.getByRole("button", { name: "Enregistrer long.docx" }).waitFor();
    assert.equal(await docx.count(), 0);
    assert.ok(await doc.getByRole("progressbar", { name: /ODT/ }).isVisible(), "the ODT conversion stopped");
  }));

  test("« Annuler » stops a conversion: a neutral state, or the result it replaced", with_page({}, async (page) => {
    await pick(page, [pdf_file("annule.pdf")]);
    const doc = await converted(page, "annule.pdf", "odt");
    await answer(page, "convert_pdf_with_password", { hold: true });
    const row = (format) => doc.locator(`.job[data-format="${format}"]`);

    // The program finds nothing to stop (it has just finished): the conversion stays.
    await doc.getByRole("button", { name: "Convertir en DOCX" }).click();
    await answer(page, "cancel_conversion", { value: false });
    await doc.getByRole("button", { name: "Annuler la conversion en DOCX" }).click();
    await eventually(async () => (await calls(page, "cancel_conversion")).length === 1);
    await doc.getByRole("button", { name: "Annuler la conversion en DOCX" }).and(page.locator(":enabled")).waitFor();

    await answer(page, "cancel_conversion", { value: null });
    await doc.getByRole("button", { name: "Annuler la conversion en DOCX" }).click();
    await row("docx").getByText("Conversion annulée.").waitFor();
    const ids = (await calls(page, "cancel_conversion")).map((c) => c.args[0]);
    assert.deepEqual(ids, [(await conversions(page))[1].args[4], (await conversions(page))[1].args[4]]);
    assert.equal(await row("docx").locator('.inline-error, [role="alert"]').count(), 0);
    assert.equal(await row("docx").getByRole("button", { name: "Réessayer" }).count(), 0);
    assert.deepEqual(await notices(page), []);

    // Converting again what was already converted, then cancelling, gives the result back.
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByRole("button", { name: "Annuler la conversion en ODT" }).click();
    await doc.getByRole("button", { name: "Enregistrer annule.odt" }).waitFor();
  }));

  test("a PDF that needs a password asks for it in its card and converts with it", with_page({}, async (page) => {
    await answer(page, "convert_pdf_with_password", { password: "s3cret" });
    const locked = "Ce PDF est protégé par un mot de passe : il ne peut pas être lu sans lui";
    await answer(page, "get_metadata", { value: { success: false, error: locked } });
    await pick(page, [pdf_file("protégé.pdf")]);
    const doc = card(page, "protégé.pdf");
    await doc.getByText(`Impossible de lire les propriétés : ${locked.replace("Ce", "ce")}`).waitFor();
    await doc.getByRole("button", { name: "Convertir en DOCX" }).click();
    const field = doc.getByLabel("Mot de passe");
    await field.waitFor();
    await doc.getByText("Ce PDF est protégé par un mot de passe : saisissez-le pour le convertir.").waitFor();
    // Nothing is offered again that cannot succeed without the password.
    assert.equal(await doc.getByRole("button", { name: /Réessayer|Relire/ }).count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.type), "password", "the field has no focus");

    await field.fill("faux");
    await field.press("Enter");
    await doc.getByRole("alert").filter({ hasText: "Le mot de passe est incorrect" }).waitFor();
    await doc.getByLabel("Mot de passe").fill("s3cret");
    await doc.getByRole("button", { name: "Convertir", exact: true }).click();
    await doc.getByRole("button", { name: "Enregistrer protégé.docx" }).waitFor();
    // The other format needs no second asking.
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByRole("button", { name: "Enregistrer protégé.odt" }).waitFor();
    const passwords = (await conversions(page)).map((c) => `${c.args[2]}:${c.args[3]}`);
    assert.deepEqual(passwords, ["docx:", "docx:faux", "docx:s3cret", "odt:s3cret"]);
    assert.ok(!(await page.content()).includes("s3cret"), "the password is left in the page");
  }));

  test("a failure is shown in its card with the program's message and a way to retry", with_page({}, async (page) => {
    await pick(page, [pdf_file("lettre.pdf")]);
    const doc = card(page, "lettre.pdf");
    await doc.getByText("3 pages").waitFor();
    const missing = "La conversion en ODT nécessite la bibliothèque de conversion pandoc";
    await answer(page, "convert_pdf_with_password", { value: { success: false, error: missing } });
    await doc.getByRole("button", { name: "Convertir en ODT" }).click();
    await doc.getByText("La conversion a échoué : la conversion en ODT nécessite la bibliothèque").waitFor();
    assert.deepEqual(await notices(page), [], "a document's failure went outside its card");

    // A rejected call is a failure too; a later success leaves no trace of it.
    await answer(page, "convert_pdf_with_password", { reject: "MuPDF a refusé le fichier" });
    await doc.getByRole("button", { name: "Réessayer" }).click();
    await doc.getByText("La conversion a échoué : MuPDF a refusé le fichier").waitFor();
    await answer(page, "convert_pdf_with_password", { value: { success: true, file: "UEsDBA==", filename: null } });
    await doc.getByRole("button", { name: "Réessayer" }).click();
    await doc.getByRole("button", { name: "Enregistrer lettre.odt" }).waitFor();
    assert.equal(await doc.locator(".inline-error").count(), 0);
  }));

  test("a program without the password operation still converts, through convert_pdf", with_page({ without: ["convert_pdf_with_password"] }, async (page) => {
    await pick(page, [pdf_file("ancien.pdf")]);
    await converted(page, "ancien.pdf", "odt");
    assert.deepEqual((await calls(page, "convert_pdf")).map((c) => c.args.slice(1)), [["ancien.pdf", "odt"]]);
  }));

  test("« Tout convertir » converts only what is not yet converted in that format", with_page({}, async (page) => {
    const names = ["fait.pdf", "échoué.pdf", "en-cours.pdf", "neuf.pdf"];
    await pick(page, names.map((name, i) => pdf_file(name, String(i))));
    await card(page, "neuf.pdf").getByText("3 pages").waitFor();
    await converted(page, "fait.pdf");
    await answer(page, "convert_pdf_with_password", { value: { success: false, error: "Échec" } });
    await card(page, "échoué.pdf").getByRole("button", { name: "Convertir en DOCX" }).click();
    await card(page, "échoué.pdf").getByText(/a échoué/).waitFor();
    await answer(page, "convert_pdf_with_password", { hold: true });
    await card(page, "en-cours.pdf").getByRole("button", { name: "Convertir en DOCX" }).click();
    await card(page, "en-cours.pdf").getByRole("progressbar").waitFor();
    await answer(page, "convert_pdf_with_password", { value: { success: true, file: "UEsDBA==", filename: null } });

    await page.getByRole("button", { name: "Tout convertir en DOCX" }).click();
    await card(page, "neuf.pdf").getByRole("button", { name: "Enregistrer neuf.docx" }).waitFor();
    await card(page, "échoué.pdf").getByRole("button", { name: "Enregistrer échoué.docx" }).waitFor();
    const started = (await conversions(page)).map((c) => `${c.args[1]} ${c.args[2]}`);
    assert.deepEqual(started.slice(3).sort(), ["neuf.pdf docx", "échoué.pdf docx"]);
    assert.ok(await page.getByRole("button", { name: "Tout convertir en DOCX" }).isDisabled());
    await page.getByRole("button", { name: "Tout convertir en ODT" }).click();
    await eventually(async () => (await conversions(page)).length === 9);
  }));

  test("a result row shows its format and keeps its name's end and extension, saved or not", with_page({ viewport: { width: 800, height: 600 } }, async (page) => {
    const name = "p2d-demo-tableaux-avec-un-nom-vraiment-beaucoup-trop-long-pour-la-carte.pdf";
    await pick(page, [pdf_file(name)]);
    const doc = card(page, name);
    await converted(page, name, "docx");
    await converted(page, name, "odt");
    for (const format of ["docx", "odt"]) {
      const row = doc.locator(`.job[data-format="${format}"]`);
      assert.equal(await row.locator(".format-badge").textContent(), format.toUpperCase());
      const file = row.locator(".job-file");
      assert.equal(await file.getAttribute("title"), `${name.slice(0, -4)}.${format}`);
      assert.equal(await file.locator(".cut-end").textContent(), `-carte.${format}`);
      const [start, end, box] = await Promise.all([
        file.locator(".cut-start").evaluate((e) => ({ cut: e.scrollWidth > e.clientWidth, width: e.clientWidth })),
        file.locator(".cut-end").boundingBox(),
        row.boundingBox(),
      ]);
      assert.ok(start.cut && start.width > 20, `the name's start is not cut in ${format}`);
      assert.ok(end.x + end.width <= box.x + box.width, `the extension is off the ${format} row`);
    }
    await doc.getByRole("button", { name: `Enregistrer ${name.slice(0, -4)}.docx` }).click();
    const saved = doc.locator('.job[data-format="docx"]');
    await saved.getByText("enregistré dans Documents").waitFor();
    assert.ok(await saved.locator(".cut-end").isVisible(), "the name went away once saved");
  }));
});

describe("saving", () => {
  test("a cancelled save says a neutral word; an error goes once a later save succeeds", with_page({}, async (page) => {
    await pick(page, [pdf_file("long.pdf")]);
    const doc = await converted(page, "long.pdf");
    const row = doc.locator('.job[data-format="docx"]');
    const save = doc.getByRole("button", { name: "Enregistrer long.docx" });

    await answer(page, "save_file", { reject: "Disque plein" });
    await save.click();
    await row.getByRole("alert").filter({ hasText: "L'enregistrement de « long.docx » a échoué : disque plein" }).waitFor();
    await answer(page, "save_file", { value: false });
    await save.click();
    await row.getByText("non enregistré").waitFor();
    assert.equal(await row.getByRole("alert").count(), 0, "the old error stayed");
    assert.deepEqual(await notices(page), [], "a cancelled save made a message");

    // The notice names the file the program wrote, not the one it was offered.
    await page.evaluate(() => window.__answer("save_file", {
      respond: () => {
        window.dispatchEvent(new CustomEvent("tamsel-saved", { detail: { path: "/tmp/rapport final.docx", name: "rapport final.docx" } }));
        return true;
      },
    }));
    await save.click();
    await row.getByText("enregistré dans tmp").waitFor();
    assert.equal(await row.getByText("non enregistré").count(), 0);
    assert.deepEqual(await notices(page), ["« rapport final.docx » est enregistré dans « /tmp »."]);
    assert.equal(await row.locator(".job-facts").getAttribute("title"), "/tmp/rapport final.docx");
    await doc.getByRole("button", { name: "Enregistrer à nouveau long.docx" }).waitFor();
    assert.deepEqual((await calls(page, "save_file")).map((c) => c.args), Array(3).fill(["long.docx", "UEsDBBQAAAAIAA=="]));
  }));

  test("« Tout enregistrer… » writes every unsaved result at once", with_page({}, async (page) => {
    const save_all = page.getByRole("button", { name: "Tout enregistrer…" });
    await pick(page, [pdf_file("a.pdf", "a"), pdf_file("b.pdf", "b")]);
    await card(page, "b.pdf").getByText("3 pages").waitFor();
    assert.equal(await save_all.isVisible(), false, "offered before there are results");
    const a = await converted(page, "a.pdf");
    await converted(page, "a.pdf", "odt");
    await converted(page, "b.pdf");
    await a.getByRole("button", { name: "Enregistrer a.odt" }).click();
    await a.getByText("enregistré dans Documents").waitFor();

    await answer(page, "save_all_files", { value: { success: true, saved: [], cancelled: true } });
    await save_all.click();
    await eventually(async () => (await calls(page, "save_all_files")).length === 1);
    const [first] = await calls(page, "save_all_files");
    assert.deepEqual(first.args, [[
      { filename: "a.docx", b64_data: "UEsDBBQAAAAIAA==" },
      { filename: "b.docx", b64_data: "UEsDBBQAAAAIAA==" },
    ]]);
    assert.ok(await a.getByRole("button", { name: "Enregistrer a.docx" }).isEnabled());
    assert.equal((await notices(page)).length, 1, "a cancelled choice of folder made a message");

    await answer(page, "save_all_files", { value: { success: false, error: "Dossier en lecture seule" } });
    await save_all.click();
    await page.getByRole("alert").filter({ hasText: "n'ont pas été enregistrés : dossier en lecture seule" }).waitFor();

    await answer(page, "save_all_files", { value: null });
    await save_all.click();
    await page.locator(".notice-success").filter({ hasText: "2 documents sont enregistrés dans « /home/claire/Documents »." }).waitFor();
    await a.getByRole("button", { name: "Enregistrer à nouveau a.docx" }).waitFor();
    await card(page, "b.pdf").getByRole("button", { name: "Enregistrer à nouveau b.docx" }).waitFor();
    assert.ok(await save_all.isDisabled(), "still offered with nothing left to save");
  }));
});

describe("metadata", () => {
  const open_properties = async (page, name) => {
    await card(page, name).getByText("3 pages").waitFor();
    await card(page, name).getByRole("button", { name: "Propriétés…" }).click();
    return page.getByRole("dialog", { name: "Propriétés du document" });
  };

  test("the form is filled from get_metadata, shows the rest read-only and saves a copy", with_page({}, async (page) => {
    await page.evaluate(() => window.__answer("get_metadata", { respond: () => ({
      success: true,
      metadata: {
        format: "PDF 1.7", encryption: "None", title: "Rapport annuel", author: "Claire Martin",
        subject: "", keywords: "", creator: "Writer", producer: "LibreOffice 7.4",
        creationDate: "D:20230615143000+02'00'", modDate: "D:20240102090500-00'00'", pageCount: 3,
        extra: { Company: "Martin & Associés", SourceModified: "D:20221231235900Z" },
      },
    }) }));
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
    assert.match(readonly, /Company\s+Martin & Associés/);
    assert.match(readonly, /SourceModified\s+31 décembre 2022 à 23:59 \(UTC\)/);
    assert.doesNotMatch(readonly, /extra|\[object|UTC−00/);
    assert.equal(await dialog.locator("#meta-readonly input").count(), 0);
    // Without a known path the original cannot be replaced.
    assert.equal(await dialog.getByRole("button", { name: "Remplacer l'original…" }).count(), 0);
    await dialog.getByText("L'emplacement du fichier d'origine n'est pas connu").waitFor();

    await dialog.getByLabel("Titre").fill("  Nouveau titre  ");
    await dialog.getByLabel("Mots-clés").fill("budget, 2024");
    await answer(page, "save_file", { value: false });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.getByRole("status").filter({ hasText: "La copie n'a pas été enregistrée" }).waitFor();
    assert.equal(await dialog.getByRole("alert").count(), 0, "a cancelled save is shown as an error");
    // Retrying after a cancelled dialog reuses the rewritten PDF.
    await answer(page, "save_file", { value: true });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.deepEqual(await notices(page), [
      "La copie de « rapport.pdf » est enregistrée sous « rapport.pdf » dans « /home/claire/Documents ».",
    ]);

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
      const announce = () => announce_path(page, "contrat.pdf", "/home/claire/contrat.pdf", file.buffer.length);
      if (when === "before") await announce();
      await pick(page, [file]);
      if (when === "after") await announce();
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
      await eventually(async () => (await conversions(page)).length === 1);
      assert.equal((await conversions(page))[0].args[0], "data:application/pdf;base64,JVBERi1SRVdSSVRURU4=");
    }));
  }

  test("a path announced for another file of the same name is not used", with_page({}, async (page) => {
    await announce_path(page, "contrat.pdf", "/ailleurs/contrat.pdf", 1);
    await pick(page, [pdf_file("contrat.pdf")]);
    const dialog = await open_properties(page, "contrat.pdf");
    assert.equal(await dialog.getByRole("button", { name: "Remplacer l'original…" }).count(), 0);
  }));

  test("failures of set_metadata and overwrite_file are shown in the dialog, which stays", with_page({}, async (page) => {
    const file = pdf_file("x.pdf");
    await announce_path(page, "x.pdf", "/tmp/x.pdf", file.buffer.length);
    await pick(page, [file]);
    const dialog = await open_properties(page, "x.pdf");
    await answer(page, "set_metadata", {
      value: { success: false, error: "Ce PDF est protégé par un mot de passe : il ne peut pas être modifié" },
    });
    await dialog.getByRole("button", { name: "Enregistrer une copie…" }).click();
    await dialog.getByRole("alert").filter({
      hasText: "Les propriétés de « x.pdf » n'ont pas pu être modifiées : ce PDF est protégé par un mot de passe",
    }).waitFor();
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
    await eventually(async () => (await conversions(page)).length === 1);
    assert.equal((await conversions(page))[0].args[0], (await calls(page, "get_metadata"))[0].args[0]);
  }));
});

describe("messages and update", () => {
  test("an unreadable PDF's metadata failure is shown on its card only, and can be read again", with_page({}, async (page) => {
    await answer(page, "get_metadata", { value: { success: false, error: "Cannot recognize xref format" } });
    await pick(page, [pdf_file("abime.pdf")]);
    const doc = card(page, "abime.pdf");
    await doc.getByText("Impossible de lire les propriétés : cannot recognize xref format").waitFor();
    assert.ok(await doc.getByRole("button", { name: "Propriétés…" }).isDisabled());
    assert.deepEqual(await notices(page), []);
    await answer(page, "get_metadata", { value: { success: true, metadata: { title: "Réparé" } } });
    await doc.getByRole("button", { name: "Relire" }).click();
    await doc.getByText("Réparé").waitFor();
    assert.ok(await doc.getByRole("button", { name: "Propriétés…" }).isEnabled());
  }));

  test("messages take their own room under the list, a few at most, and passing ones go", with_page({ viewport: { width: 800, height: 600 } }, async (page) => {
    await page.clock.install();
    await pick(page, [pdf_file("a.pdf")]);
    await card(page, "a.pdf").getByText("3 pages").waitFor();
    await drop(page, ["1", "2", "3", "4"].map((n) => ({ name: `${n}.txt`, mimeType: "text/plain", buffer: Buffer.from(n) })));
    await eventually(async () => (await notices(page)).some((t) => t.includes("4.txt")));
    assert.equal(await page.locator("#notices .notice").count(), 3);
    const [list, strip] = await Promise.all([page.locator("main").boundingBox(), page.locator("#notices").boundingBox()]);
    assert.ok(list.y + list.height <= strip.y + 0.5, "the messages lie over the list");

    await answer(page, "download_and_update", { value: { success: true } });
    await page.getByRole("button", { name: "Mettre à jour" }).click();
    const passing = page.locator(".notice-success");
    await passing.waitFor();
    await page.clock.runFor(7000);
    await passing.waitFor({ state: "detached" });
    assert.equal(await page.locator('#notices [role="alert"]').count(), 2, "errors went by themselves");
  }));

  test("the update button reports success and failure", with_page({}, async (page) => {
    const update = page.getByRole("button", { name: "Mettre à jour" });
    await answer(page, "download_and_update", { hold: true });
    await update.click();
    assert.ok(await page.locator("#btn-update").isDisabled());
    await settle(page, "download_and_update", { value: { success: false, error: "Le serveur ne répond pas" } });
    await page.getByRole("alert").filter({ hasText: "La mise à jour a échoué : le serveur ne répond pas" }).waitFor();
    await answer(page, "download_and_update", { value: { success: true } });
    await update.click();
    await page.locator(".notice-success").filter({ hasText: "La mise à jour a été téléchargée" }).waitFor();
    assert.equal((await calls(page, "download_and_update")).length, 2);
  }));
});

describe("title bar and closing", () => {
  test("a move starts only when the pointer moves with the button down; a double click toggles maximize", with_page({}, async (page) => {
    const names = async () => (await calls(page)).map((c) => c.name);
    const box = await page.locator("#drag-area").boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await names(), [], "a press alone started a move");
    await page.mouse.down();
    await page.mouse.move(x + 12, y + 4, { steps: 3 });
    await page.mouse.up();
    assert.deepEqual(await names(), ["start_drag"]);
    await page.locator("#drag-area").dispatchEvent("mousedown", { button: 2, detail: 1 });
    await page.getByRole("button", { name: "Mettre à jour" }).dispatchEvent("mousedown", { button: 0, detail: 1 });
    await page.mouse.move(x + 40, y, { steps: 2 });
    assert.deepEqual(await names(), ["start_drag"]);

    const maximize = page.locator("#btn-maximize");
    assert.equal(await maximize.getAttribute("title"), "Agrandir");
    await page.mouse.dblclick(x, y);
    await eventually(async () => (await maximize.getAttribute("title")) === "Restaurer");
    assert.equal(await maximize.getAttribute("aria-label"), "Restaurer");
    await page.getByRole("button", { name: "Restaurer" }).click();
    await eventually(async () => (await maximize.getAttribute("title")) === "Agrandir");
    await page.getByRole("button", { name: "Réduire" }).click();
    await eventually(async () => (await names()).includes("minimize_window"));
    assert.deepEqual(await names(), ["start_drag", "maximize_window", "maximize_window", "minimize_window"]);
    for (const id of ["btn-minimize", "btn-maximize", "btn-close"]) {
      assert.ok(await page.locator(`#${id}`).getAttribute("title"), `${id} has no tooltip`);
    }
  }));

  test("the title bar stays usable while the properties dialog is open, the list does not", with_page({}, async (page) => {
    await pick(page, [pdf_file("a.pdf")]);
    await card(page, "a.pdf").getByText("3 pages").waitFor();
    await card(page, "a.pdf").getByRole("button", { name: "Propriétés…" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const covered = await page.evaluate(() => {
      const bar = document.querySelector(".titlebar").getBoundingClientRect();
      const list = document.querySelector(".card").getBoundingClientRect();
      const at = (x, y) => document.elementFromPoint(x, y);
      return {
        bar: [...document.querySelectorAll(".titlebar button, #drag-area")].every((e) => {
          const r = e.getBoundingClientRect();
          return e.contains(at(r.x + r.width / 2, r.y + r.height / 2));
        }),
        list: at(list.x + 5, list.y + 5).closest(".card") !== null,
        height: bar.height,
      };
    });
    assert.deepEqual(covered, { bar: true, list: false, height: 38 });
    await page.getByRole("button", { name: "Réduire" }).click();
    await page.getByRole("button", { name: "Agrandir" }).click();
    await eventually(async () => (await calls(page, "maximize_window")).length === 1);
    assert.equal((await calls(page, "minimize_window")).length, 1);
    assert.ok(await dialog.isVisible());
    assert.ok(await page.locator("main").evaluate((main) => main.inert), "the list behind the dialog is usable");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
    assert.equal(await page.locator("main").evaluate((main) => main.inert), false);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Propriétés…");
  }));

  // Closing by the page's own button or by the system (Alt+F4, the task bar).
  for (const [how, close] of [
    ["the close button", (page) => page.getByRole("button", { name: "Fermer", exact: true }).click()],
    ["the system", (page) => dispatch(page, "tamsel-close-requested")],
  ]) {
    test(`closing by ${how} asks first only when converted results are unsaved`, with_page({}, async (page) => {
      const closes = async () => (await calls(page, "close_window")).length;
      await pick(page, [pdf_file("a.pdf")]);
      await close(page);
      await eventually(async () => (await closes()) === 1);

      const doc = await converted(page, "a.pdf");
      await close(page);
      const ask = page.getByRole("dialog", { name: "Fermer PDF Tamsel" });
      await ask.getByText("Des documents convertis ne sont pas enregistrés. Fermer quand même ?").waitFor();
      await ask.getByRole("button", { name: "Annuler" }).click();
      await ask.waitFor({ state: "hidden" });
      assert.equal(await closes(), 1);
      await close(page);
      await ask.getByRole("button", { name: "Fermer sans enregistrer" }).click();
      await eventually(async () => (await closes()) === 2);

      await doc.getByRole("button", { name: "Enregistrer a.docx" }).click();
      await doc.getByText(/enregistré/).waitFor();
      await close(page);
      await eventually(async () => (await closes()) === 3);
      assert.equal(await ask.isVisible(), false);
    }));
  }

  test("a refused window operation is reported and the maximize icon is put back", with_page({}, async (page) => {
    await answer(page, "maximize_window", { reject: "La fenêtre a été fermée" });
    await page.getByRole("button", { name: "Agrandir" }).click();
    await page.getByRole("alert").filter({ hasText: "n'a pas pu être agrandie : la fenêtre a été fermée" }).waitFor();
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
    test(`at ${viewport.width}×${viewport.height} nothing spills out sideways, the toolbar stays and the dialog fits`, with_page({ viewport }, async (page) => {
      const names = ["un nom de fichier vraiment très long pour voir ce qui se passe.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf", "g.pdf"];
      await pick(page, names.map((name, i) => pdf_file(name, String(i))));
      await page.locator(".card").nth(6).getByText("3 pages").waitFor();
      await converted(page, "b.pdf");
      await answer(page, "convert_pdf_with_password", { hold: true });
      await page.getByRole("button", { name: "Tout convertir en DOCX" }).click();
      const overflow = () => page.evaluate(() => [...document.querySelectorAll("main, .card, .titlebar, .toolbar")]
        .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.className || e.tagName));
      assert.deepEqual(await overflow(), []);

      // Scrolled to the end, the toolbar is still there and nothing lies over its buttons.
      await page.locator("main").evaluate((main) => main.scrollTo(0, main.scrollHeight));
      assert.ok(await page.locator("main").evaluate((main) => main.scrollTop > 100), "the list does not scroll");
      for (const name of ["Ajouter des PDF…", "Tout convertir en ODT", "Tout enregistrer…"]) {
        const button = page.getByRole("button", { name });
        const hit = await button.evaluate((b) => {
          const r = b.getBoundingClientRect();
          return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
        });
        assert.ok(hit, `${name} is out of view or covered`);
      }
      const toolbar = await page.locator(".toolbar").boundingBox();
      assert.ok(toolbar.height < 80, `the toolbar takes ${toolbar.height} px`);

      await page.locator(".card").first().getByRole("button", { name: "Propriétés…" }).click();
      const box = await page.getByRole("dialog").boundingBox();
      assert.ok(box.x >= 0 && box.y >= 38 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height);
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

  test("the browser's menu shows only in text fields", with_page({}, async (page) => {
    await pick(page, [pdf_file("a.pdf")]);
    await card(page, "a.pdf").getByText("3 pages").waitFor();
    await card(page, "a.pdf").getByRole("button", { name: "Propriétés…" }).click();
    const menu = (selector) => page.locator(selector).first().evaluate((target) =>
      !target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    assert.deepEqual(
      [await menu(".card"), await menu(".titlebar"), await menu("#meta-title")],
      [true, true, false],
    );
  }));
});
