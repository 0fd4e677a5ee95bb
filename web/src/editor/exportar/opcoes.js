// What the export dialog shows and sends, as pure functions of the saved
// choices (`prefs`), the recording's size and the back end's estimate.
import { textoPixels } from '../../formatos.js';
import { formatarTempo } from '../modelo/edicao.js';

export const predefinicoesExportacao = Object.freeze([
  { nome: 'exportar.youtube', dica: 'exportar.youtubeDica', formato: 'mp4', altura: 1080, fps: 60, qualidade: 'alta', vertical: false },
  { nome: 'exportar.curso', dica: 'exportar.cursoDica', formato: 'mp4', altura: 1080, fps: 30, qualidade: 'padrao', vertical: false },
  { nome: 'exportar.redeSocial', dica: 'exportar.redeSocialDica', formato: 'mp4', altura: 1080, fps: 30, qualidade: 'alta', vertical: true },
  { nome: 'exportar.gifLeve', dica: 'exportar.gifLeveDica', formato: 'gif', altura: 480, fps: 15, qualidade: 'padrao', vertical: false },
]);

export const alturasExportacao = Object.freeze([2160, 1440, 1080, 720, 480]);

export const fpsDoFormato = (formato) => (formato === 'gif' ? [10, 15, 24, 30] : [24, 30, 60]);

export const qualidadesExportacao = Object.freeze([
  { valor: 'rascunho', rotulo: 'exportar.rascunho' },
  { valor: 'padrao', rotulo: 'exportar.padrao' },
  { valor: 'alta', rotulo: 'exportar.alta' },
  { valor: 'maxima', rotulo: 'exportar.maxima' },
]);

export const rotuloQualidade = (valor) => qualidadesExportacao.find((q) => q.valor === valor)?.rotulo ?? 'exportar.padrao';

// The offered rate nearest to `fps` (the earlier one on a tie).
function fpsMaisProximo(fps, lista) {
  let melhor = lista[0];
  for (const f of lista) if (Math.abs(f - fps) < Math.abs(melhor - fps)) melhor = f;
  return melhor;
}

// The rate each format had while the dialog is open: a hidden key, kept by
// each change made here and left out of the saved choices.
const FPS_DOS_FORMATOS = Symbol('fpsDosFormatos');

// `prefs` with `mudanca` merged and the frame rate kept among the format's;
// back to a format, its rate comes back (a GIF's rates would otherwise pull
// an MP4's 60 down to 30 for good).
export function mudarPrefs(prefs, mudanca) {
  const p = { ...prefs, ...mudanca };
  const lembradas = { ...prefs?.[FPS_DOS_FORMATOS] };
  if (prefs?.formato && Number.isFinite(prefs.fps)) lembradas[prefs.formato] = prefs.fps;
  if (prefs?.formato !== p.formato && mudanca.fps === undefined && lembradas[p.formato] !== undefined) p.fps = lembradas[p.formato];
  const lista = fpsDoFormato(p.formato);
  if (!lista.includes(p.fps)) p.fps = fpsMaisProximo(p.fps, lista);
  Object.defineProperty(p, FPS_DOS_FORMATOS, { value: lembradas, enumerable: false });
  return p;
}

export const alturaEscolhida = (prefs, fonte) => Math.min(prefs.altura, fonte.altura);

// The options of `exportar`, or null while something is missing.
export function opcoesExportacao(prefs, fonte, arquivo) {
  if (!prefs || !arquivo) return null;
  return { formato: prefs.formato, altura: alturaEscolhida(prefs, fonte), fps: prefs.fps, qualidade: prefs.qualidade, arquivo };
}

export function predefinicaoSelecionada(p, prefs, fonte, vertical) {
  return (
    prefs.formato === p.formato &&
    prefs.fps === p.fps &&
    prefs.qualidade === p.qualidade &&
    prefs.altura === Math.min(p.altura, fonte.altura) &&
    (!p.vertical || vertical)
  );
}

export function aplicarPredefinicao(p, prefs, fonte) {
  return mudarPrefs(prefs, { formato: p.formato, altura: Math.min(p.altura, fonte.altura), fps: p.fps, qualidade: p.qualidade });
}

export const rotuloAltura = (h) => (h >= 2160 ? '4K' : `${h}p`);

const par = (n) => Math.floor(n / 2) * 2;

// The output's width and height for a short side `altura`.
export function tamanhoSaida(altura, aspecto) {
  if (aspecto >= 1) return [par(Math.round(altura * aspecto)), par(altura)];
  return [par(altura), par(Math.round(altura / aspecto))];
}

// The resolution choices, highest first: {value, label, meta}; `t` names
// the recording's own height when it is not a listed one.
export function opcoesResolucao(fonte, aspecto, t) {
  const alturas = [...new Set([...alturasExportacao.filter((h) => h <= fonte.altura), fonte.altura])].sort((a, b) => b - a);
  return alturas.map((h) => {
    const [w, a] = tamanhoSaida(h, aspecto);
    return {
      value: h,
      label: h === fonte.altura && !alturasExportacao.includes(h) ? t('exportar.original') : rotuloAltura(h),
      meta: textoPixels(w, a),
    };
  });
}

const EXTENSAO = /\.(mp4|gif)$/i;

// A hand-picked path follows the format.
export const trocarExtensao = (caminho, formato) => caminho.replace(EXTENSAO, `.${formato}`);

// The save dialog's answer, with the format's extension when it lacks it.
export const comExtensao = (caminho, formato) => (caminho.toLowerCase().endsWith(`.${formato}`) ? caminho : `${caminho}.${formato}`);

export const nomeArquivo = (caminho) => caminho.slice(Math.max(caminho.lastIndexOf('/'), caminho.lastIndexOf('\\')) + 1);

// The estimate's line: duration · W × H · fps [· with audio], "…" before it.
export function textoDetalhes(est, t) {
  if (!est) return '…';
  let s = `${formatarTempo(est.duracao, false)} · ${textoPixels(est.largura, est.altura)} · ${est.fps} fps`;
  if (est.com_audio) s += ` · ${t('exportar.comAudio')}`;
  return s;
}

export function textoTamanho(bytes, numero) {
  if (bytes >= 1e9) return `≈ ${numero(bytes / 1e9, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} GB`;
  if (bytes >= 1e6) return `≈ ${numero(Math.round(bytes / 1e6))} MB`;
  return `≈ ${numero(Math.max(1, Math.round(bytes / 1000)))} KB`;
}

// Beside the quality label; a no-break space keeps the line when there is none.
export function textoBitrate(formato, est, numero) {
  if (formato !== 'mp4' || !est) return '\u00a0';
  const casas = est.bitrate < 10_000_000 ? 1 : 0;
  return `≈ ${numero(est.bitrate / 1e6, { minimumFractionDigits: casas, maximumFractionDigits: casas })} Mbps`;
}

export const podeExportar = (opcoes, est) => !!opcoes && !!est && est.duracao > 0;

export function rotuloExportacao(prefs, est) {
  if (prefs.formato === 'gif') return `GIF · ${rotuloAltura(est.altura)} · ${est.fps} fps`;
  return `MP4 · ${rotuloAltura(est.altura)} · ${prefs.fps} fps`;
}

export function progressoInicial(opcoes) {
  return { fase: 'exportando', quadros: 0, total: 1, restante: 0, velocidade: 0, arquivo: nomeArquivo(opcoes.arquivo), caminho: null, erro: null };
}

const TITULOS = { exportando: 'exportar.exportando', concluido: 'exportar.concluida', cancelado: 'exportar.cancelada', erro: 'exportar.falhou' };

// Everything the progress view writes, from the stored export.
export function vistaProgresso(exportacao, cancelando, t, numero) {
  const p = exportacao.progresso;
  const terminada = p.fase !== 'exportando';
  const comecando = p.fase === 'exportando' && p.quadros === 0;
  const cancelandoAgora = cancelando && !terminada;
  const porcento = p.fase === 'concluido' ? 100 : Math.min(99, Math.floor((p.quadros / Math.max(1, p.total)) * 100));
  const gif = exportacao.opcoes.formato === 'gif';
  const semNumero = p.fase === 'erro' || p.fase === 'cancelado' || comecando || cancelandoAgora;
  let restante;
  if (terminada) restante = '—';
  else if (cancelandoAgora) restante = t('exportar.cancelandoMin');
  else if (p.quadros > 0) restante = `≈ ${formatarTempo(p.restante, false)}`;
  else restante = t('exportar.preparando');
  return {
    terminada,
    cancelando: cancelandoAgora,
    titulo: cancelandoAgora ? t('exportar.cancelando') : t(TITULOS[p.fase] ?? TITULOS.exportando),
    subtitulo: gif ? exportacao.rotulo : `${exportacao.rotulo} · ${t(rotuloQualidade(exportacao.opcoes.qualidade))}`,
    porcento: semNumero ? '—' : `${porcento}%`,
    barra: comecando || cancelandoAgora ? 'indeterminada' : p.fase === 'erro' ? 'erro' : 'normal',
    largura: porcento,
    erro: p.fase === 'erro' ? (p.erro ?? '') : null,
    restante,
    velocidade: p.velocidade ? t('exportar.tempoReal', { v: numero(p.velocidade, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) }) : '—',
    quadros: comecando ? '—' : `${numero(p.quadros)} / ${numero(p.total)}`,
  };
}
