// The end-to-end harness: the real `nodi`, started by WebKitWebDriver with
// --automacao, with a data folder of its own (HOME, XDG_*, APPDATA) and a
// stand-in for the native dialogs. Every front-end test builds on this.
//
//   import { comNodi } from '../ponta/nodi.mjs';
//   test('...', () => comNodi({}, async (app) => {
//     await app.janela('main');
//     const v = await app.chamar('config_ler');
//   }));
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { Driver, ELEMENTO, aguardar, esperar } from './webdriver.mjs';

export { aguardar, esperar } from './webdriver.mjs';
export { TECLA } from './webdriver.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, '../..');
export const exec = promisify(execFile);

export const BINARIO = process.env.NODI_BINARIO ?? path.join(raiz, 'build/debug/nodi');
export const PASTA_BUILD = path.dirname(BINARIO);

// Reads a reply envelope of the bridge: "J" + JSON, "B" + base64, "E" + error.
export function abrirEnvelope(envelope) {
  const resto = envelope.slice(1);
  if (envelope[0] === 'J') return JSON.parse(resto);
  if (envelope[0] === 'B') return Buffer.from(resto, 'base64');
  if (envelope[0] === 'E') {
    const e = new Error(JSON.parse(resto));
    e.comando = true;
    throw e;
  }
  throw new Error(`malformed reply ${envelope}`);
}

export class Nodi {
  constructor(pasta, env, driver, sessao, inicio) {
    this.pasta = pasta;
    this.env = env;
    this.driver = driver;
    this.sessao = sessao;
    this.inicio = inicio; // Date.now() just before the driver launched nodi
    this.dados = path.join(env.APPDATA, 'com.kel.nodi');
    this.log = path.join(pasta, 'saida.log');
  }

  // handle -> label of every window the driver sees.
  async rotulos() {
    const s = this.sessao;
    const atual = await s.janelaAtual().catch(() => null);
    const r = new Map();
    for (const h of await s.janelas()) {
      try {
        await s.trocarPara(h);
        r.set(h, await s.executar('return window.__NODI__ ? window.__NODI__.rotulo : null'));
      } catch {
        r.set(h, null);
      }
    }
    if (atual) await s.trocarPara(atual).catch(() => {});
    return r;
  }

  // Makes the window labelled `rotulo` the current one, waiting for it.
  async janela(rotulo, { limiteMs = 10000 } = {}) {
    return aguardar(
      async () => {
        for (const h of await this.sessao.janelas()) {
          await this.sessao.trocarPara(h);
          const r = await this.sessao.executar('return window.__NODI__ ? window.__NODI__.rotulo : null');
          if (r === rotulo) return h;
        }
        return null;
      },
      { limiteMs, descricao: `window "${rotulo}"` },
    );
  }

  // corpo() with the page of the preview's own view (over the editor's
  // stage) current, then "main" again; what corpo answers.
  async naPrevia(corpo) {
    this.alcas ??= new Map();
    const trocar = async (rotulo) => {
      const h = this.alcas.get(rotulo);
      if (h) {
        try {
          await this.sessao.trocarPara(h);
          if ((await this.sessao.executar('return window.__NODI__ ? window.__NODI__.rotulo : null')) === rotulo) return;
        } catch {
          // Gone (the view was made again): look it up.
        }
      }
      this.alcas.set(rotulo, await this.janela(rotulo, { limiteMs: 20000 }));
    };
    await trocar('previa');
    try {
      return await corpo();
    } finally {
      await trocar('main');
    }
  }

  // Script in the preview's own view.
  executarNaPrevia(script, args) {
    return this.naPrevia(() => this.sessao.executar(script, args));
  }

  // A command of the back end, called from the current window's page as
  // the page would; resolves with its answer, rejects with its error text.
  async chamar(comando, args = {}) {
    const envelope = await this.sessao.executarAssinc(
      `const [c, j, feito] = arguments;
       window.webkit.messageHandlers.nodi.postMessage({ c, j }).then(feito, (e) => feito('E' + JSON.stringify(String(e && e.message || e))));`,
      [comando, JSON.stringify(args)],
    );
    return abrirEnvelope(envelope);
  }

  // Script in the current window.
  executar(script, args) {
    return this.sessao.executar(script, args);
  }

  // Answers for the next native dialogs, one per dialog, in order: a path
  // (file dialogs), '' (cancelled), 'sim' or 'nao' (questions).
  responderDialogos(...respostas) {
    fs.appendFileSync(this.env.NODI_DIALOGOS, respostas.map((r) => r + '\n').join(''));
  }
  // The dialogs asked for so far: [{tipo, titulo, texto?, modo?, resposta}].
  dialogosPedidos() {
    const f = this.env.NODI_DIALOGOS + '.pedidos';
    if (!fs.existsSync(f)) return [];
    return fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  lerConfig() {
    return JSON.parse(fs.readFileSync(path.join(this.dados, 'config.json'), 'utf8'));
  }

  // Processes started from this test's folder (nodi and its children).
  processos() {
    return processosDe(this.pasta);
  }

  async fechar() {
    const nossos = this.processos();
    await this.sessao?.encerrar();
    await this.driver?.parar();
    // Whatever the driver left behind of ours.
    await pararProcessosDe(this.pasta);
    // The X server lets go of a dead client's windows and global shortcuts
    // only when it gets to its disconnect: a loaded server still held
    // Control+Shift+R when the next test's nodi asked for it.
    for (let i = 0; i < 150; i++) {
      let resta = false;
      for (const pid of nossos) {
        try {
          await exec('xdotool', ['search', '--pid', String(pid)]);
          resta = true;
        } catch {
          // exits 1 when none is left
        }
      }
      if (!resta) break;
      await esperar(100);
    }
  }
}

// Every process started with this data folder, by process id.
function processosDe(pasta) {
  const r = [];
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const env = fs.readFileSync(`/proc/${p}/environ`, 'utf8');
      if (env.split('\0').includes(`NODI_PONTA_PASTA=${pasta}`)) r.push(Number(p));
    } catch {
      // gone, or not ours to read
    }
  }
  return r;
}

// What each process of the folder and each of its threads was doing, from
// /proc: name, state, the kernel function it sleeps in and its system
// call. Printed when a session does not start, to tell a nodi that never
// ran from one stuck on a lock or a wait.
function relatarProcessosDe(pasta) {
  const ler = (f) => {
    try {
      return fs.readFileSync(f, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const linhas = [];
  for (const pid of processosDe(pasta)) {
    const comando = ler(`/proc/${pid}/cmdline`).split('\0');
    linhas.push(`${pid} ${comando.join(' ').slice(0, 120)}`);
    let tarefas = [];
    try {
      tarefas = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      // gone
    }
    for (const t of tarefas) {
      const d = `/proc/${pid}/task/${t}`;
      const estado = ler(`${d}/stat`).replace(/^.*\) /, '').split(' ')[0];
      linhas.push(`  ${t} ${ler(`${d}/comm`)} ${estado} ${ler(`${d}/wchan`)} ${ler(`${d}/syscall`).split(' ')[0]}`);
    }
    // A nodi's own stacks say which lock or wait it is stuck on.
    if (path.basename(comando[0]) === 'nodi') linhas.push(pilhasDe(pid));
  }
  return linhas.length ? linhas.join('\n') : '(no process of this folder)';
}

function pilhasDe(pid) {
  const r = spawnSync('gdb', ['-p', String(pid), '-batch', '-nx', '-ex', 'thread apply all bt 30'], {
    encoding: 'utf8',
    timeout: 60000,
  });
  if (r.error) return `  (no stacks: ${r.error.message})`;
  return r.stdout
    .split('\n')
    .filter((l) => /^(Thread|#)/.test(l))
    .map((l) => `    ${l.slice(0, 200)}`)
    .join('\n');
}

async function pararProcessosDe(pasta) {
  for (let i = 0; i < 50; i++) {
    const vivos = processosDe(pasta);
    if (vivos.length === 0) break;
    for (const pid of vivos) {
      try {
        process.kill(pid, i < 20 ? 'SIGTERM' : 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await esperar(100);
  }
}

// A fresh data folder, or the folder `pasta` of an earlier run again (a
// restart); `config` (an object) becomes config.json.
export function prepararPasta({ config, arquivos = {}, pasta: anterior } = {}) {
  const base = process.env.NODI_PONTA_TMP ?? (fs.existsSync('/var/tmp') ? '/var/tmp' : os.tmpdir());
  const pasta = anterior ?? fs.mkdtempSync(path.join(base, 'nodi-ponta-'));
  const env = { ...process.env };
  for (const [k, sub] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_RUNTIME_DIR', 'run'],
    ['APPDATA', 'appdata'],
  ]) {
    env[k] = path.join(pasta, sub);
    fs.mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  env.NODI_DIALOGOS = path.join(pasta, 'dialogos');
  if (!anterior) fs.writeFileSync(env.NODI_DIALOGOS, '');
  env.NODI_PONTA_PASTA = pasta;
  const dados = path.join(env.APPDATA, 'com.kel.nodi');
  fs.mkdirSync(dados, { recursive: true });
  if (config) fs.writeFileSync(path.join(dados, 'config.json'), JSON.stringify(config, null, 2));
  for (const [nome, conteudo] of Object.entries(arquivos)) {
    const f = path.join(pasta, nome);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.writeFileSync(f, conteudo);
  }
  return { pasta, env };
}

// Starts nodi under the driver. `env` adds to the environment.
export async function abrirNodi({ config, arquivos, pasta: anterior, env: extra = {}, args = [], binario = BINARIO } = {}) {
  const { pasta, env } = prepararPasta({ config, arquivos, pasta: anterior });
  Object.assign(env, extra);
  const log = path.join(pasta, 'saida.log');
  const driver = await Driver.iniciar({ env, log });
  const inicio = Date.now();
  let sessao;
  try {
    sessao = await driver.sessao(binario, ['--automacao', ...args]);
  } catch (e) {
    const processos = relatarProcessosDe(pasta);
    await driver.parar();
    // A nodi the driver started but never reached would outlive the test and
    // keep Control+Shift+R from every later start.
    await pararProcessosDe(pasta);
    let saida = '';
    try {
      saida = fs.readFileSync(log, 'utf8');
    } catch {
      // none
    }
    console.error(`--- ${log} (the session did not start) ---\n${saida.split('\n').slice(-60).join('\n')}`);
    console.error(`--- processes of ${pasta} when it gave up ---\n${processos}`);
    throw e;
  }
  return new Nodi(pasta, env, driver, sessao, inicio);
}

// Runs `corpo(app)` with a started nodi; always closes it. On failure the
// end of nodi's output is printed and the folder kept (also kept whenever
// NODI_PONTA_MANTER is set, or `manter` is given: a later comNodi with
// `pasta: app.pasta` starts again on the same data, and removes it).
export async function comNodi(opcoes, corpo) {
  const app = await abrirNodi(opcoes);
  let falhou = true;
  try {
    const r = await corpo(app);
    falhou = false;
    return r;
  } finally {
    await app.fechar();
    if (falhou) {
      let saida = '';
      try {
        saida = fs.readFileSync(app.log, 'utf8');
      } catch {
        // none
      }
      console.error(`--- ${app.log} (last lines) ---\n${saida.split('\n').slice(-60).join('\n')}`);
      console.error(`kept: ${app.pasta}`);
    } else if (!process.env.NODI_PONTA_MANTER && !opcoes.manter) {
      fs.rmSync(app.pasta, { recursive: true, force: true });
    }
  }
}

// ---- project folders, as a recording leaves them

// The record of a mono 48 kHz track in midia/<nome>.wav.
export const trilha = (nome) => ({ arquivo: `midia/${nome}.wav`, dispositivo: 'teste', canais: 1, taxa: 48000 });

// The files of the project folder `pasta` (under the data folder) with one
// screen recording of `duracao` s at `largura` x `altura`, 30 fps, and a
// microphone; the other fields of `gravacao` replace or add to the
// record's (null: no such track). `arquivos` maps paths inside the folder
// to their bytes; one without bytes is left out.
export function projetoEm(pasta, { nome = path.basename(pasta, '.nodi'), gravacao = {}, edicao = {}, arquivos = {} } = {}) {
  const { duracao = 4, largura = 320, altura = 180, ...campos } = gravacao;
  const g = {
    id: 'g1',
    alvo: { tipo: 'monitor', id: 0, nome: 'Tela 1' },
    duracao,
    tela: { arquivo: 'midia/tela.mp4', largura, altura, fps: 30, quadros: 30 * duracao, caminho: 'software' },
    sistema: null,
    microfone: trilha('microfone'),
    cursor: null,
    ...campos,
  };
  const projeto = { versao: 1, nome, criado: '2026-01-01T00:00:00', gravacoes: [g], edicao };
  const r = { [`${pasta}/projeto.json`]: JSON.stringify(projeto, null, 2) };
  for (const [caminho, conteudo] of Object.entries(arquivos)) if (conteudo != null) r[`${pasta}/${caminho}`] = conteudo;
  return r;
}

// The edit saved in the project folder `pasta` of the data folder.
export const lerEdicao = (app, pasta) => JSON.parse(fs.readFileSync(path.join(app.pasta, pasta, 'projeto.json'), 'utf8')).edicao;

// ---- the X display, as a user's tools see it

// X windows of nodi by label (WM_WINDOW_ROLE): [{xid, mapeada, largura, altura}].
const papeis = new Map(); // xid -> role; a window's role never changes
export async function janelasX(rotulo) {
  let ids = [];
  try {
    const { stdout } = await exec('xdotool', ['search', '--class', '^Nodi$']);
    ids = stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when none matches
  }
  const r = [];
  for (const id of ids) {
    try {
      if (!papeis.has(id)) {
        const { stdout } = await exec('xprop', ['-id', id, 'WM_WINDOW_ROLE']);
        const m = /= "(.*)"/.exec(stdout);
        if (!m) continue; // the application's hidden leader window has none, for now
        papeis.set(id, m[1]);
      }
      if (papeis.get(id) !== rotulo) continue;
      const e = await estadoX(Number(id));
      if (e) r.push(e);
    } catch {
      // destroyed meanwhile
    }
  }
  return r;
}

// Map state and size of one X window, or null once it is gone.
export async function estadoX(xid) {
  try {
    const { stdout } = await exec('xwininfo', ['-id', String(xid)]);
    return {
      xid,
      mapeada: /Map State: IsViewable/.test(stdout),
      largura: Number(/Width: (\d+)/.exec(stdout)?.[1]),
      altura: Number(/Height: (\d+)/.exec(stdout)?.[1]),
    };
  } catch {
    return null;
  }
}

// What the screen shows now in a box [x, y, width, height], as RGB bytes.
export async function telaX([x, y, largura, altura]) {
  const { stdout } = await exec('import', ['-window', 'root', '-crop', `${largura}x${altura}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  if (stdout.length !== largura * altura * 3) throw new Error(`the screen gave ${stdout.length} bytes for ${largura} x ${altura}`);
  return stdout;
}

// The window manager's states of an X window (_NET_WM_STATE), as atom names.
export async function estadosWmX(xid) {
  const { stdout } = await exec('xprop', ['-id', String(xid), '_NET_WM_STATE']);
  return stdout.match(/_NET_WM_STATE_[A-Z_]+/g) ?? [];
}

// The minimum size an X window asks for (WM_NORMAL_HINTS), or null.
export async function tamanhoMinimoX(xid) {
  const { stdout } = await exec('xprop', ['-id', String(xid), 'WM_NORMAL_HINTS']);
  const m = /minimum size: (\d+) by (\d+)/.exec(stdout);
  return m ? { largura: Number(m[1]), altura: Number(m[2]) } : null;
}

// The icons an X window offers (_NET_WM_ICON): [{largura, altura, argb}],
// argb one 0xAARRGGBB number per pixel, rows from the top.
export async function iconesX(xid) {
  const { stdout } = await exec('xprop', ['-id', String(xid), '-notype', '-f', '_NET_WM_ICON', '32c', ' $0+', '_NET_WM_ICON'], {
    maxBuffer: 64 << 20,
  });
  if (/not found|no such atom/.test(stdout)) return [];
  const n = (stdout.slice(stdout.indexOf('_NET_WM_ICON') + '_NET_WM_ICON'.length).match(/\d+/g) ?? []).map(Number);
  const r = [];
  for (let i = 0; i + 2 <= n.length; ) {
    const [largura, altura] = [n[i], n[i + 1]];
    if (!largura || !altura || i + 2 + largura * altura > n.length) break;
    r.push({ largura, altura, argb: n.slice(i + 2, i + 2 + largura * altura) });
    i += 2 + largura * altura;
  }
  return r;
}

// ---- the pages, as a user works them

// Clicks the first element of the current window matching `css` (whose
// trimmed text is `texto`, when given) once the page shows it.
export async function clicar(app, css, texto = null, { limiteMs = 10000 } = {}) {
  await aguardar(
    () =>
      app.executar(
        `const [css, texto] = arguments;
         const e = [...document.querySelectorAll(css)].find((x) => texto === null || x.textContent.trim() === texto);
         if (!e || e.disabled) return false;
         e.click();
         return true;`,
        [css, texto],
      ),
    { limiteMs, descricao: texto === null ? css : `${css} "${texto}"` },
  );
}

// The text of the first element matching `css` (null without one), and of every one.
export const texto = (app, css) => app.executar(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
export const textos = (app, css) => app.executar(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent)`);

// The pointer over an element, as a user hovering it: the first one matching
// the selector `alvo`, or `{ elemento }` for a reference (itself a string).
export async function apontar(app, alvo) {
  const el = typeof alvo === 'string' ? await app.sessao.elemento(alvo) : alvo.elemento;
  await app.sessao.pedir('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'rato', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENTO]: el }, x: 0, y: 0 }] }],
  });
  await app.sessao.pedir('DELETE', '/actions');
}

// Makes "main" current once its start screen is drawn.
export async function esperarInicio(app) {
  await app.janela('main', { limiteMs: 30000 });
  await aguardar(() => app.executar("return !!document.querySelector('.inicio .fonte-opcoes')"), {
    limiteMs: 30000,
    descricao: 'the start screen',
  });
}

// From the start screen: records until the bar has counted past one second,
// stops from the bar and waits in "main" until the recording is saved.
// Resolves with listar_recentes, newest first.
export async function gravarUmSegundo(app) {
  await clicar(app, '.botao-nova');
  await app.janela('barra', { limiteMs: 20000 });
  await app.executar(`window.__mensagens = { n: 0, ultima: null };
    const entregar = window.__NODI__.canal;
    window.__NODI__.canal = (id, v) => { window.__mensagens.n += 1; window.__mensagens.ultima = v; return entregar(id, v); };`);
  // A miss throws what the bar shows, for the timeout's message.
  await aguardar(
    async () => {
      const [fase, t] = await app.executar(`return [document.querySelector('[data-pagina=barra]')?.dataset.fase ?? null,
        document.querySelector('.barra-tempo')?.textContent ?? null];`);
      if (fase === 'gravando' && t > '00:01') return true;
      const m = await app.executar('return window.__mensagens');
      const f = await app.chamar('fase_atual').catch((e) => `(${e})`);
      throw new Error(`the bar shows ${JSON.stringify([fase, t])}, messages ${JSON.stringify(m)}, phase ${f}, visible ${await app.executar('return document.visibilityState')}`);
    },
    { limiteMs: 30000, descricao: 'a second recorded' },
  );
  await clicar(app, '.barra-parar');
  return recentesAoSalvar(app);
}

// After the stop: waits in "main" until the recording is saved. Resolves
// with listar_recentes, newest first.
async function recentesAoSalvar(app) {
  await app.janela('main');
  return aguardar(
    async () => {
      const r = await app.chamar('listar_recentes', { limite: 5 });
      return r.length ? r : null;
    },
    { limiteMs: 60000, descricao: 'the recording in the recent list' },
  );
}

// Stops the recording from the bar and waits in "main" until it is saved.
// Resolves with the new project's folder.
export async function pararEAcharProjeto(app) {
  await app.janela('barra');
  await clicar(app, '.barra-parar');
  const [projeto] = await recentesAoSalvar(app);
  return projeto.caminho;
}

// Opens the project folder named `nome` (the first one when null) from the
// start screen's recent cards and waits until the editor has loaded it.
export async function abrirEditor(app, nome = null) {
  await app.janela('main');
  const css = nome ? `.cartao-recente[data-caminho$="${nome}"] .recente-abrir` : '.cartao-recente .recente-abrir';
  const cartao = await aguardar(async () => (await app.sessao.elementos(css))[0] ?? null, {
    limiteMs: 15000,
    descricao: 'the recent project card',
  });
  await app.sessao.clicar(cartao);
  // The loading view goes within its 6 s limit (more on a loaded machine).
  await aguardar(() => app.executar("return document.querySelector('.ed[data-carregado]') && !document.querySelector('.ed-carregando')"), {
    limiteMs: 30000,
    descricao: 'the editor loaded',
  });
}

// A drag with the real pointer (XTest): press at `de`, move to `ate` in
// `passos` steps, release. Screen coordinates.
export async function arrastarX(de, ate, { passos = 12, pausaMs = 40 } = {}) {
  await exec('xdotool', ['mousemove', String(de[0]), String(de[1])]);
  await esperar(pausaMs * 3);
  await exec('xdotool', ['mousedown', '1']);
  await esperar(pausaMs * 3);
  for (let i = 1; i <= passos; i++) {
    const x = Math.round(de[0] + ((ate[0] - de[0]) * i) / passos);
    const y = Math.round(de[1] + ((ate[1] - de[1]) * i) / passos);
    await exec('xdotool', ['mousemove', String(x), String(y)]);
    await esperar(pausaMs);
  }
  await esperar(pausaMs * 3);
  await exec('xdotool', ['mouseup', '1']);
}

// Width, height and duration of a video file's first stream.
export async function sondarVideo(arquivo) {
  const { stdout } = await exec('ffprobe', [
    '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', arquivo,
  ]);
  const j = JSON.parse(stdout);
  return { largura: j.streams[0].width, altura: j.streams[0].height, duracao: Number(j.format.duration) };
}

// The projects in a projects folder, oldest first.
export function projetosEm(pasta) {
  if (!fs.existsSync(pasta)) return [];
  return fs
    .readdirSync(pasta)
    .filter((n) => fs.existsSync(path.join(pasta, n, 'projeto.json')))
    .map((n) => path.join(pasta, n))
    .sort((a, b) => fs.statSync(a).mtimeMs - fs.statSync(b).mtimeMs);
}
