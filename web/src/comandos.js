// Typed wrappers of the back end's commands, the channel subscriptions, and
// the folder, clipboard and dialog helpers that every page shares.
import { Channel, invoke, noShell } from './ponte.js';

export const configLer = () => invoke('config_ler');
export const configSalvar = (config) => invoke('config_salvar', { config });
export const listarFontes = () => invoke('listar_fontes');
export const listarAudio = () => invoke('listar_audio');
export const listarRecentes = (limite) => invoke('listar_recentes', { limite });
export const overlayModo = () => invoke('overlay_modo');
export const faseAtual = () => invoke('fase_atual');
export const selecionarRegiao = (tamanho = null) => invoke('selecionar_regiao', { tamanho });
export const cancelarSelecao = () => invoke('cancelar_selecao');
export const gravar = (pedido) => invoke('gravar', { pedido });
export const comecar = () => invoke('comecar');
export const pausar = () => invoke('pausar');
export const retomar = () => invoke('retomar');
export const parar = () => invoke('parar');
export const descartar = () => invoke('descartar');
export const listarWebcams = () => invoke('listar_webcams');

// Frames of the webcam as clamped bytes (RGBA).
export function previaWebcam(dispositivo, aoQuadro, chamar = invoke) {
  const canal = new Channel((m) => {
    if (m instanceof Uint8Array) aoQuadro(new Uint8ClampedArray(m.buffer, m.byteOffset, m.byteLength));
  });
  const r = { id: null, pronta: null };
  r.pronta = chamar('previa_webcam', { dispositivo, canal }).then(
    (id) => (r.id = id),
    (e) => {
      canal.close();
      throw e;
    },
  );
  // Once: the back end applies a stop only while no later start was sent,
  // so a repeated stop could end the next preview.
  let parada = null;
  r.parar = () => {
    canal.close();
    parada ??= chamar('desligar_previa_webcam').catch(() => {});
    return parada;
  };
  return r;
}

// Every StatusGravacao to `aviso`; the returned stop also cancels a
// subscription whose id has not arrived yet.
export function assinarNiveis(aviso, chamar = invoke) {
  const canal = new Channel(aviso);
  const id = chamar('assinar_niveis', { canal });
  id.catch(() => {});
  return () => {
    canal.close();
    return id.then(
      (n) => chamar('cancelar_niveis', { id: n }).catch(() => {}),
      () => {},
    );
  };
}

// An object URL of a command's JPEG answer; the caller revokes it.
export async function urlImagem(comando, args, chamar = invoke) {
  const bytes = await chamar(comando, args);
  return URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
}

// Told when a folder could not be opened (no file manager answered): the
// main window shows the path, for the user to open it by hand.
const ouvintesPasta = new Set();
export function aoFalharPasta(ouvinte) {
  ouvintesPasta.add(ouvinte);
  return () => ouvintesPasta.delete(ouvinte);
}

function falhouPasta(comando, caminho, e) {
  console.warn(`${comando}:`, e);
  for (const o of [...ouvintesPasta]) o(caminho);
}

export function abrirPasta(caminho) {
  return invoke('abrir_pasta', { caminho }).catch((e) => falhouPasta('abrir_pasta', caminho, e));
}

export function mostrarNaPasta(caminho) {
  return invoke('mostrar_na_pasta', { caminho }).catch((e) => falhouPasta('mostrar_na_pasta', caminho, e));
}

export async function lerTexto() {
  if (noShell()) return (await invoke('area_ler_texto')) ?? '';
  return globalThis.navigator.clipboard.readText();
}

export function escreverTexto(texto) {
  if (noShell()) return invoke('area_escrever_texto', { texto });
  return globalThis.navigator.clipboard.writeText(texto);
}

// Options: {titulo, diretorio, filtros: [{nome, extensoes}], caminho}.
// The chosen path, or null when cancelled.
export function dialogoAbrir(opcoes = {}) {
  return invoke('dialogo_abrir', { opcoes: Object.freeze({ ...opcoes }) });
}

export function dialogoSalvar(opcoes = {}) {
  return invoke('dialogo_salvar', { opcoes: Object.freeze({ ...opcoes }) });
}

let versao = null;
export function versaoApp() {
  versao ??= invoke('app_versao').catch((e) => {
    versao = null;
    throw e;
  });
  return versao;
}
