// The shell's page: the title bar and a place for the outcome of a call.
const api = window.tamsel?.api;
const outcome = document.getElementById("outcome");

const show = (text) => { outcome.textContent = text; };

document.getElementById("drag-area").addEventListener("mousedown", (event) => {
  if (event.button === 0 && event.detail === 1) api?.start_drag();
});
document.getElementById("drag-area").addEventListener("dblclick", () => api?.maximize_window());
document.getElementById("btn-minimize").addEventListener("click", () => api?.minimize_window());
document.getElementById("btn-maximize").addEventListener("click", () => api?.maximize_window());
document.getElementById("btn-close").addEventListener("click", () => api?.close_window());

document.getElementById("btn-check").addEventListener("click", async () => {
  show("Vérification en cours…");
  try {
    const result = await api.download_and_update();
    show(result.success ? "Mise à jour téléchargée." : `La mise à jour a échoué : ${result.error}`);
  } catch (error) {
    show(`La mise à jour a échoué : ${error.message}`);
  }
});
