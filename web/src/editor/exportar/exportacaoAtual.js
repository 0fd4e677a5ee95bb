// The export started from the editor ({opcoes, rotulo, progresso,
// abrirPasta}) or null; the export dialog fills and clears it, the title
// bar's export button follows it.
import { useSyncExternalStore } from 'react';

let atual = null;
const assinantes = new Set();

export const exportacaoAtual = {
  ler: () => atual,
  definir(valor) {
    atual = valor;
    for (const a of [...assinantes]) a();
  },
  assinar(a) {
    assinantes.add(a);
    return () => assinantes.delete(a);
  },
};

export const usarExportacaoAtual = () => useSyncExternalStore(exportacaoAtual.assinar, exportacaoAtual.ler);

// The button's fill (0..1) and whole percentage while exporting, else null.
export function progressoBotao(exportacao) {
  const p = exportacao?.progresso;
  if (!p || p.fase !== 'exportando') return null;
  const fracao = Math.min(1, (p.quadros ?? 0) / Math.max(1, p.total ?? 0));
  return { fracao, porcento: Math.floor((100 * (p.quadros ?? 0)) / Math.max(1, p.total ?? 0)) };
}
