// The start screen's pure rules: chip cycles, labels and selections.

export const proximaContagem = (c) => (c === 0 ? 3 : c === 3 ? 5 : 0);
export const proximoFps = (f) => (f === 60 ? 30 : 60);

export const rotuloResolucao = (altura) => (altura >= 2160 ? '4K' : `${altura}p`);

function mdc(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

export function rotuloProporcao(largura, altura) {
  const g = mdc(largura, altura) || 1;
  return `${largura / g}:${altura / g}`;
}

// The index drawn selected and recorded: out of range means the first.
export const indiceMonitor = (monitor, monitores) => (monitor >= 0 && monitor < monitores.length ? monitor : 0);

// The window kept selected after a refresh of the list.
export function manterJanela(sel, janelas) {
  if (sel != null && janelas.some((j) => j.id === sel)) return sel;
  return janelas[0]?.id ?? null;
}

// The folder that holds a project: its path less the last component.
export function pastaDe(caminho) {
  const i = Math.max(caminho.lastIndexOf('/'), caminho.lastIndexOf('\\'));
  return i < 0 ? caminho : caminho.slice(0, i);
}

// What a rename sends, or null when nothing is to be renamed.
export function nomeARenomear(texto, atual) {
  const t = texto.trim();
  if (!t || t === atual) return null;
  return texto;
}

// The recording request of a start, or the key of the error text.
export function pedidoGravacao(config, fontes, janelaSel) {
  if (config.fonte === 'regiao') return { regiao: true };
  if (config.fonte === 'janela') {
    if (janelaSel == null) return { erro: 'inicio.escolhaJanela' };
    return { pedido: { tipo: 'janela', id: janelaSel } };
  }
  const m = fontes.monitores[indiceMonitor(config.monitor, fontes.monitores)];
  if (!m) return { erro: 'inicio.semMonitor' };
  return { pedido: { tipo: 'monitor', id: m.id } };
}

// One held level from a peak.
export const segurarNivel = (nivelNovo, anterior) => Math.max(nivelNovo, anterior * 0.82);
