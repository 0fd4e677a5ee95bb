// The main window's ready sequence and the about window's show sequence:
// root classes, the native background from the theme, a short wait for the
// first paint, then until the web view has the window's size.
import { invoke, noShell } from '../ponte.js';
import { corDeFundo, mostrarJanela, tamanhoInterno } from '../janela.js';
import { corDaVariavel } from '../tema/tema.js';

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

export async function classesJanela(doc = document, nav = navigator) {
  if (!noShell()) return;
  const raiz = doc.documentElement.classList;
  raiz.add('shell');
  if (!/win/i.test(nav.platform ?? '')) {
    raiz.add('noframe');
    return;
  }
  try {
    if (nav.userAgentData?.platform !== 'Windows') return;
    const { platformVersion = '0' } = await nav.userAgentData.getHighEntropyValues(['platformVersion']);
    if (parseInt(platformVersion, 10) >= 13) raiz.add('win11');
  } catch {
    // Without client hints the frame stays the Windows 10 one.
  }
}

// Until the page's height matches the window's inner height within 2
// physical pixels, for at most `limite` ms; a failed read ends it.
export async function assentarTamanho({ ler = tamanhoInterno, janela = globalThis.window, limite = 500, passo = 16, agora = () => Date.now(), esperar = dormir } = {}) {
  const fim = agora() + limite;
  for (;;) {
    let tam;
    try {
      tam = await ler();
    } catch {
      return;
    }
    if (Math.abs(janela.innerHeight * (janela.devicePixelRatio || 1) - tam.altura) <= 2) return;
    if (agora() >= fim) return;
    await esperar(passo);
  }
}

async function fundoDe(variavel) {
  const cor = corDaVariavel(variavel);
  if (cor) await corDeFundo(cor)?.catch(() => {});
}

export async function sequenciaPronta({ chamar = invoke, preparar, mostrar = mostrarJanela } = {}) {
  preparar ??= async () => {
    await classesJanela();
    await fundoDe('--bg');
    await dormir(40);
    await assentarTamanho();
  };
  let falhou = false;
  try {
    await preparar();
    await chamar('janela_pronta');
  } catch {
    falhou = true;
  }
  if (!falhou) return;
  try {
    await chamar('janela_pronta');
  } catch {
    await mostrar();
  }
}

export async function sequenciaMostrar(variavel = '--bg', { preparar, mostrar = mostrarJanela } = {}) {
  preparar ??= async () => {
    await classesJanela();
    await fundoDe(variavel);
    await dormir(40);
    await assentarTamanho();
  };
  try {
    await preparar();
  } catch {
    // Shown anyway.
  }
  await mostrar();
}
