// What the editor loads for an opened project besides the edit: peaks of
// each track the recording has, recent projects, click times, cursor
// information and the thumbnail. Failures leave their slot empty.
export const TRILHAS = ['sistema', 'microfone'];

// `aviso` receives {picos: {trilha, bytes}}, {picosProntos}, {recentes},
// {cliques}, {cursorInfo}, {miniatura: bytes}; `vivo()` false drops answers.
export function carregarDados(chamar, caminho, gravacao, aviso, vivo = () => true) {
  const dar = (parcial) => vivo() && aviso(parcial);
  const trilhas = TRILHAS.filter((k) => gravacao[k]);
  const picos = Promise.allSettled(
    trilhas.map((trilha) =>
      chamar('picos', { trilha }).then((b) => dar({ picos: { trilha, bytes: new Int8Array(b.buffer, b.byteOffset, b.byteLength) } })),
    ),
  ).then(() => dar({ picosProntos: true }));
  const outros = [
    chamar('listar_recentes', { limite: 8 }).then((l) => dar({ recentes: (l ?? []).filter((r) => r.caminho !== caminho) })),
    chamar('cliques').then((c) => dar({ cliques: c ?? [] })),
    chamar('cursor_info').then((c) => dar({ cursorInfo: c })),
    chamar('miniatura_projeto', { caminho }).then((b) => {
      if (vivo()) aviso({ miniatura: b });
    }),
  ].map((p) => p.catch(() => {}));
  return Promise.all([picos, ...outros]);
}
