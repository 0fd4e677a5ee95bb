// The export started from the editor ({opcoes, rotulo, progresso,
// abrirPasta}) or null; the export dialog fills and clears it, the title
// bar's export button follows it.
import { useSyncExternalStore } from 'react';
import { progressoInicial } from './opcoes.js';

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

// A desktop notification when allowed; every failure is ignored.
export async function notificar(titulo, corpo) {
  try {
    const N = globalThis.Notification;
    if (!N) return;
    let permissao = N.permission;
    if (permissao !== 'granted') permissao = await N.requestPermission();
    if (permissao === 'granted') new N(titulo, { body: corpo });
  } catch {
    // Notifications are a courtesy.
  }
}

// Starts an export and follows it in the store; `amb` carries the bridge
// (invoke, Channel), the reveal, the notification and the focus test.
export function iniciarExportacao(opcoes, rotulo, abrirPasta, amb) {
  const { invoke, Channel, mostrarNaPasta, notificar: avisar, t, focada } = amb;
  const canal = new Channel((p) => {
    const atualAgora = exportacaoAtual.ler();
    if (!atualAgora || atualAgora.canal !== canal || !p || typeof p !== 'object') return;
    exportacaoAtual.definir({ ...atualAgora, progresso: p });
    if (p.fase === 'concluido') {
      if (atualAgora.abrirPasta && p.caminho) mostrarNaPasta(p.caminho);
      if (!focada()) avisar(t('exportar.concluida'), p.arquivo);
    } else if (p.fase === 'erro') {
      avisar(t('exportar.falhou'), p.erro ?? p.arquivo);
    }
    if (p.fase !== 'exportando') canal.close();
  });
  const inicial = progressoInicial(opcoes);
  exportacaoAtual.definir({ opcoes, rotulo, progresso: inicial, abrirPasta, canal });
  return Promise.resolve()
    .then(() => invoke('exportar', { opcoes, canal }))
    .catch((e) => {
      canal.close();
      const a = exportacaoAtual.ler();
      if (a?.canal === canal) exportacaoAtual.definir({ ...a, progresso: { ...inicial, fase: 'erro', erro: String(e?.message ?? e) } });
    });
}
