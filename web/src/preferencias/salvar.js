// Saving the preferences: the whole record, then the theme, the local
// notice, the language to every window, and closing. A failed save stops
// there and the dialog stays.
export async function salvarPreferencias(config, { salvar, aplicarTema, despachar, emitir, fechar }) {
  await salvar(config);
  aplicarTema(config.tema);
  despachar();
  await Promise.resolve(emitir(config.idioma)).catch(() => {});
  fechar();
}
