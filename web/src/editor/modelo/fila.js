// Project sessions run one after another: an editor's open waits until the
// previous editor's final save and `fechar_projeto` are done, so nothing of
// the old project can reach the new one.
export function criarFila() {
  let ultima = Promise.resolve();
  return function enfileirar(tarefa) {
    const p = ultima.then(() => tarefa());
    ultima = p.then(
      () => {},
      () => {},
    );
    return p;
  };
}

export const enfileirarSessao = criarFila();
