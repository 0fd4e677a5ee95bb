// Preview frame rate as the screen gets it: window updates counted through
// XDamage on nodi's main window (the preview's own view lies inside it),
// with the CPU of nodi's processes (the UI process and WebKit's web and
// network processes) and of the X server, while the editor plays a 1080p60
// recording, beside a plain <video> of the same file in a web view of the
// same WebKit with the default (composited) settings: a window of the main
// window's size opened by the driver, nothing in it but the video at the
// preview's video box. Page-side counters (requestAnimationFrame,
// requestVideoFrameCallback) count frames handed to WebKit's compositor,
// not frames shown, so they are only a side column here; "clock s/s" is
// how far the page's clock (the editor's audio, the plain video) moved per
// second, below 1 when playback stalled.
//
//   cmake --build build/release -- nodi danos_x
//   scripts/ambiente-teste node bench/editor/previa.mjs [seconds]
//
// Uses NODI_BINARIO, else build/release/nodi, else build/debug/nodi; the
// counter is build/release/bench/editor/danos_x. Variants per recording
// ("texto": monospace text scrolling 2 px a frame; "movimento": testsrc2):
// the full preview (2x zoom following a moving cursor, clicks, webcam) with
// a radius, padding, shadow and border; the same with the default look (no
// radius); the plain page. The main window keeps its default size.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.NODI_BINARIO) {
  const release = path.join(raiz, 'build/release/nodi');
  process.env.NODI_BINARIO = fs.existsSync(release) ? release : path.join(raiz, 'build/debug/nodi');
}
const DANOS = process.env.NODI_DANOS ?? path.join(raiz, 'build/release/bench/editor/danos_x');
const { aguardar, comNodi, exec, janelasX } = await import('../../testes/ponta/nodi.mjs');
const { abrirEditor, arquivosProjeto, buscarNaRegua, gerarMidia } = await import('../../testes/ponta/editor-preview-projeto.mjs');

const SEGUNDOS = Number(process.argv[2] ?? 8);
const DURACAO = SEGUNDOS + 6;
const LARGURA = 1920;
const ALTURA = 1080;
const FPS = 60;

// The recorder's own encoding (src/plataforma/codec_ffmpeg.cpp): x264
// superfast, no B-frames, a key frame a second, fragmented MP4.
const CODIFICACAO = [
  '-c:v', 'libx264', '-preset', 'superfast', '-profile:v', 'high', '-pix_fmt', 'yuv420p',
  '-x264-params', 'sliced-threads=1:rc-lookahead=0:sync-lookahead=0:aq-mode=0:no-deblock=1:qpmin=20',
  '-g', String(FPS), '-bf', '0', '-b:v', `${Math.round(Math.min(60e6, Math.max(6e6, LARGURA * ALTURA * FPS * 0.1)))}`,
  '-movflags', 'frag_keyframe+empty_moov+default_base_moof', '-frag_duration', '500000', '-video_track_timescale', '10000000',
];

async function gravacao(tipo) {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-bench-previa-'));
  const f = (n) => path.join(pasta, n);
  const ffmpeg = (...a) => exec('ffmpeg', ['-v', 'error', '-y', ...a], { maxBuffer: 1 << 26 });
  if (tipo === 'texto') {
    // A tall page of text drawn once, then scrolled 2 px a frame.
    const linhas = Array.from({ length: 260 }, (_, i) =>
      `${String(i).padStart(4, '0')}  ${'function desenhar(quadro) { return quadro.camadas.map((c) => c.pintar()); } '.slice(0, 40 + ((i * 37) % 80))}`,
    );
    fs.writeFileSync(f('texto.txt'), linhas.join('\n'));
    const alto = ALTURA + 2 * FPS * DURACAO + 40;
    await ffmpeg('-f', 'lavfi', '-i', `color=c=white:s=${LARGURA}x${alto}`, '-frames:v', '1',
      '-vf', `drawtext=textfile=${f('texto.txt')}:font=monospace:fontsize=18:fontcolor=black:x=24:y=12:line_spacing=6`, f('pagina.png'));
    await ffmpeg('-loop', '1', '-framerate', String(FPS), '-i', f('pagina.png'), '-t', String(DURACAO),
      '-vf', `crop=${LARGURA}:${ALTURA}:0:2*n`, ...CODIFICACAO, f('tela.mp4'));
  } else {
    await ffmpeg('-f', 'lavfi', '-i', `testsrc2=s=${LARGURA}x${ALTURA}:r=${FPS}:d=${DURACAO}`, ...CODIFICACAO, f('tela.mp4'));
  }
  const b = fs.readFileSync(f('tela.mp4'));
  fs.rmSync(pasta, { recursive: true, force: true });
  return b;
}

// CPU ticks of each process of the session, by name, and of the X server.
const TIQUES = 100; // USER_HZ
function tiques(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const nome = s.slice(s.indexOf('(') + 1, s.lastIndexOf(')'));
    const campos = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { nome, t: Number(campos[11]) + Number(campos[12]) };
  } catch {
    return null;
  }
}
// The X server of this run: the Xvfb that the test environment, one of
// our ancestors, started (with -displayfd, so its command line has no
// display number).
function paiDe(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}
function servidorX() {
  const ancestrais = new Set();
  for (let p = process.pid; p > 1; p = paiDe(p)) ancestrais.add(p);
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    if (tiques(p)?.nome === 'Xvfb' && ancestrais.has(paiDe(p))) return Number(p);
  }
  return null;
}
function amostraCpu(app) {
  const r = new Map();
  for (const pid of [...app.processos(), servidorX()].filter(Boolean)) {
    const t = tiques(pid);
    if (t) r.set(pid, t);
  }
  return { r, em: performance.now(), ocupado: ocupacao() };
}
function ocupacao() {
  const c = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  return { ocioso: c[3] + c[4], total: c.reduce((s, x) => s + x, 0) };
}
// Percent of one core per kind of process over the window.
function cpuEntre(a, b) {
  const s = (b.em - a.em) / 1000;
  const por = {};
  for (const [pid, { nome, t }] of b.r) {
    const antes = a.r.get(pid);
    if (!antes) continue;
    const tipo = /^WebKitWebProces/.test(nome) ? 'web' : /^WebKitNetwork/.test(nome) ? 'rede' : nome === 'Xvfb' ? 'x' : nome === 'nodi' ? 'ui' : 'outros';
    por[tipo] = (por[tipo] ?? 0) + ((t - antes.t) / TIQUES / s) * 100;
  }
  por.nodi = (por.web ?? 0) + (por.rede ?? 0) + (por.ui ?? 0);
  const total = b.ocupado.total - a.ocupado.total;
  por.maquina = total > 0 ? (100 * os.cpus().length * (1 - (b.ocupado.ocioso - a.ocupado.ocioso) / total)) : 0;
  return por;
}

// One measuring window: window updates (whole window, and those touching
// the preview's box), CPU, and the frames the page handed over. `naPagina`
// runs a script in the page that plays the video.
async function medir(app, xid, caixa, naPagina) {
  const contador = (...area) =>
    new Promise((ok, falha) => {
      const p = spawn(DANOS, [String(xid), String(SEGUNDOS), ...area.map((n) => String(Math.round(n)))]);
      let saida = '';
      p.stdout.on('data', (d) => (saida += d));
      p.on('error', falha);
      p.on('close', (c) => (c === 0 ? ok(JSON.parse(saida)) : falha(new Error(`danos_x exited ${c}`))));
    });
  const carga = fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
  const a = amostraCpu(app);
  const [janela, previa, pagina] = await Promise.all([
    contador(),
    contador(caixa.x, caixa.y, caixa.w, caixa.h),
    naPagina(
      `const [segundos, fim] = arguments;
       const v = [...document.querySelectorAll('video')].find((e) => !e.paused && getComputedStyle(e).visibility === 'visible');
       // The clock that drives the page: the editor's audio, or the video.
       const relogio = document.querySelector('.pv-video audio') ?? v;
       const r0 = relogio?.currentTime ?? 0;
       let apresentados = 0, quadros = 0;
       const t0 = performance.now();
       const f = () => { apresentados++; if (performance.now() - t0 < segundos * 1000) v.requestVideoFrameCallback(f); };
       v?.requestVideoFrameCallback?.(f);
       const passo = () => {
         quadros++;
         if (performance.now() - t0 < segundos * 1000) requestAnimationFrame(passo);
         else fim({ apresentados, quadros, video: !!v, relogio: ((relogio?.currentTime ?? 0) - r0) / segundos });
       };
       requestAnimationFrame(passo);`,
      [SEGUNDOS],
    ),
  ]);
  const cpu = cpuEntre(a, amostraCpu(app));
  return { janela: janela.atualizacoes / SEGUNDOS, previa: previa.atualizacoes / SEGUNDOS, cpu, carga, pagina };
}

// The visible video's box in window pixels: the web view fills the window
// below whatever the window manager adds on top.
const CAIXA = `const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height, janela: [innerWidth, innerHeight] };`;

async function esperarTocando(executar, seletor) {
  const estado = `const m = document.querySelector(${JSON.stringify(seletor)});
    return m && { paused: m.paused, t: m.currentTime, pronto: m.readyState, rede: m.networkState, erro: m.error?.message ?? null }`;
  try {
    await aguardar(async () => { const e = await executar(estado); return e && !e.paused && e.t > 0.6; }, { limiteMs: 30000, descricao: 'playback under way' });
  } catch (e) {
    throw new Error(`${e.message}: ${seletor} ${JSON.stringify(await executar(estado))}`);
  }
}

const VISUAL_RAIO = { fundo: { tipo: 'gradiente', de: '#5d52b4', ate: '#d85164', angulo: 135 }, padding: 60, raio: 40, sombra: 0.5, borda: true, proporcao: '16:9' };

async function sessao(midia, tela, { visual, plana }) {
  const m = { ...midia, 'tela.mp4': tela };
  const arquivos = arquivosProjeto(m, { duracao: DURACAO, largura: LARGURA, altura: ALTURA, circulo: true, edicao: visual ? { visual } : {} });
  return comNodi({ arquivos }, async (app) => {
    await abrirEditor(app);
    const [janela] = await janelasX('main');
    await buscarNaRegua(app, 0.5);
    await app.sessao.teclas(' ');
    const naPrevia = (script, args) => app.naPrevia(() => app.sessao.executarAssinc(script, args));
    await esperarTocando((e) => app.executarNaPrevia(e), '.pv-video audio');
    const caixa = await app.executar(CAIXA, ['.pv-quadro']);
    const r = { editor: await medir(app, janela.xid, caixa, naPrevia), janela: `${janela.largura}x${janela.altura}`, caixa };
    // Every layer of the full preview was on, and one screen copy played.
    r.camadas = await app.executarNaPrevia(`
      const vs = [...document.querySelectorAll('.pv-tela')];
      return {
        zoom: !!document.querySelector('.pv-camera').style.transform,
        cursor: [...document.querySelectorAll('.pv-forma')].some((i) => +i.style.opacity > 0),
        webcam: +document.querySelector('.pv-webcam')?.style.opacity > 0,
        cantos: document.querySelectorAll('.pv-canto').length,
        tocando: vs.filter((v) => !v.paused).length,
      };`);
    if (!plana) return r;
    // The same file in a page of nothing but a <video> the size of the
    // preview's video box, in a window of the main window's size.
    await app.sessao.teclas(' ');
    const video = await app.executar(CAIXA, ['.pv-video']);
    const src = await app.executarNaPrevia("return document.querySelector('.pv-tela').currentSrc");
    const { handle } = await app.sessao.pedir('POST', '/window/new', { type: 'window' });
    await app.sessao.trocarPara(handle);
    const [lj, aj] = janela.largura && janela.altura ? [janela.largura, janela.altura] : [1184, 832];
    await app.sessao.pedir('POST', '/window/rect', { width: lj, height: aj });
    const [xPlana] = (await janelasX('automacao-1')).filter((j) => j.mapeada);
    await app.sessao.executar(
      `const [c, src] = arguments;
       document.documentElement.className = '';
       document.body.replaceChildren();
       document.body.style.cssText = 'margin:0;background:#202020';
       const v = document.createElement('video');
       v.id = 'plana';
       v.muted = true;
       v.style.cssText = 'position:absolute;left:' + c.x + 'px;top:' + c.y + 'px;width:' + c.w + 'px;height:' + c.h + 'px';
       v.src = src;
       document.body.append(v);
       v.play();`,
      [video, src],
    );
    await esperarTocando((e) => app.sessao.executar(e), '#plana');
    r.plana = await medir(app, xPlana?.xid ?? janela.xid, video, (script, args) => app.sessao.executarAssinc(script, args));
    r.janelaPlana = xPlana ? `${xPlana.largura}x${xPlana.altura}` : '?';
    await app.sessao.pedir('DELETE', '/window').catch(() => {});
    return r;
  });
}

const midia = await gerarMidia({ duracao: DURACAO });
const linhas = [];
const cores = os.cpus().length;
console.log(`binary ${process.env.NODI_BINARIO}; ${cores} cores; recordings ${LARGURA}x${ALTURA} ${FPS} fps; ${SEGUNDOS} s per window`);
for (const tipo of ['texto', 'movimento']) {
  const tela = await gravacao(tipo);
  const comRaio = await sessao(midia, tela, { visual: VISUAL_RAIO, plana: false });
  const semRaio = await sessao(midia, tela, { visual: null, plana: true });
  for (const [nome, r, m] of [
    ['full preview, radius 40 + padding + shadow + border', comRaio, comRaio.editor],
    ['full preview, default look (no radius)', semRaio, semRaio.editor],
    ['plain <video>, same file, same WebKit (composited)', semRaio, semRaio.plana],
  ]) {
    linhas.push({ tipo, nome, janela: m === r.plana ? r.janelaPlana : r.janela, m, camadas: m === r.plana ? null : r.camadas });
  }
}
const f1 = (x) => (x ?? 0).toFixed(1);
const f0 = (x) => (x ?? 0).toFixed(0);
console.log('| recording | variant | window | updates/s (window) | updates/s (preview box) | rVFC/s | clock s/s | CPU % web | UI | net | nodi total | X | machine | load |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|');
for (const { tipo, nome, janela, m } of linhas) {
  console.log(
    `| ${tipo} | ${nome} | ${janela} | ${f1(m.janela)} | ${f1(m.previa)} | ${f1(m.pagina.apresentados / SEGUNDOS)} | ${(m.pagina.relogio ?? 0).toFixed(2)} | ${f0(m.cpu.web)} | ${f0(m.cpu.ui)} | ${f0(m.cpu.rede)} | ${f0(m.cpu.nodi)} | ${f0(m.cpu.x)} | ${f0(m.cpu.maquina)} | ${m.carga} |`,
  );
}
for (const { tipo, nome, camadas } of linhas) if (camadas) console.log(`${tipo}, ${nome}: layers ${JSON.stringify(camadas)}`);
