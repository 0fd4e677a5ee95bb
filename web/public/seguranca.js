// Runs before any module. A page of the main window that fails to load or
// throws still reports ready, so the window is shown and the splash closes.
// Only "main" may: a hidden auxiliary window must not be shown by its error.
(function () {
  var interno = window.__NODI__;
  var manipulador = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nodi;
  if (!interno || !manipulador || interno.rotulo !== 'main') return;
  function pronta() {
    try {
      var p = manipulador.postMessage({ c: 'janela_pronta', j: '{}' });
      if (p && p.catch) p.catch(function () {});
    } catch (e) {}
  }
  window.addEventListener('error', pronta, true);
  window.addEventListener('unhandledrejection', pronta);
})();
