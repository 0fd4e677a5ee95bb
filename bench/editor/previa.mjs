// Preview frame times while playing with a zoom that follows a moving
// cursor, click rings and the webcam bubble, in the real app's web view.
//
//   scripts/ambiente-teste node bench/editor/previa.mjs [seconds] [WIDTHxHEIGHT]
//
// Uses NODI_BINARIO, else build/release/nodi, else build/debug/nodi.
// Reports the page's frame intervals (requestAnimationFrame) and the video
// frames each video element presented (requestVideoFrameCallback).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.NODI_BINARIO) {
  const release = path.join(raiz, 'build/release/nodi');
  process.env.NODI_BINARIO = fs.existsSync(release) ? release : path.join(raiz, 'build/debug/nodi');
}
const { comNodi } = await import('../../testes/ponta/nodi.mjs');
const { abrirEditor, arquivosProjeto, buscarNaRegua, gerarMidia } = await import('../../testes/ponta/editor-preview-projeto.mjs');

const SEGUNDOS = Number(process.argv[2] ?? 8);
const DURACAO = 2 * SEGUNDOS + 8;
const [LARGURA, ALTURA] = (process.argv[3] ?? "1920x1080").split("x").map(Number);

const midia = await gerarMidia({ duracao: DURACAO, largura: LARGURA, altura: ALTURA });
const arquivos = arquivosProjeto(midia, { duracao: DURACAO, largura: LARGURA, altura: ALTURA, circulo: true });

await comNodi({ arquivos }, async (app) => {
  await abrirEditor(app);
  await buscarNaRegua(app, 0.5);
  await app.sessao.teclas(' ');
  // The same measure twice: the whole preview, then the screen video alone
  // (no zoom, cursor, webcam or timeline), the web view's own floor.
  const medir = (preparo) =>
    app.sessao.executarAssinc(
      `const [segundos, fim] = arguments;
       ${preparo}
       const a = document.querySelector('.pv-video audio');
       const vs = [...document.querySelectorAll('.pv-tela'), document.querySelector('.pv-webcam-video')];
       const esperar = () => new Promise((ok) => { const f = () => (a.currentTime > 0.6 ? ok() : setTimeout(f, 20)); f(); });
       esperar().then(() => {
         const intervalos = [];
         const quadros = vs.map(() => 0);
         const camadas = { zoom: 0, cursor: 0, webcam: 0, amostras: 0 };
         let ultimo = null;
         const t0 = performance.now();
         vs.forEach((v, i) => { const f = () => { quadros[i]++; if (performance.now() - t0 < segundos * 1000) v.requestVideoFrameCallback(f); }; v.requestVideoFrameCallback?.(f); });
         const passo = (agora) => {
           if (ultimo !== null) intervalos.push(agora - ultimo);
           ultimo = agora;
           camadas.amostras++;
           if (document.querySelector('.pv-camera').style.transform) camadas.zoom++;
           const visto = (el) => el && el.offsetParent !== null && +el.style.opacity > 0;
           if ([...document.querySelectorAll('.pv-forma')].some(visto)) camadas.cursor++;
           if (visto(document.querySelector('.pv-webcam'))) camadas.webcam++;
           if (agora - t0 < segundos * 1000) requestAnimationFrame(passo);
           else fim({ intervalos, quadros, camadas, janela: [innerWidth, innerHeight], dpr: devicePixelRatio });
         };
         requestAnimationFrame(passo);
       });`,
      [SEGUNDOS],
    );
  const relatar = (titulo, r) => {
    const ms = [...r.intervalos].sort((x, y) => x - y);
    const q = (p) => ms[Math.min(ms.length - 1, Math.floor(p * ms.length))].toFixed(2);
    const media = ms.reduce((s, x) => s + x, 0) / ms.length;
    console.log(`${titulo}:`);
    console.log(`  layers on in ${r.camadas.zoom}/${r.camadas.amostras} frames (zoom), ${r.camadas.cursor} (cursor), ${r.camadas.webcam} (webcam)`);
    console.log(`  page frame interval ms: mean ${media.toFixed(2)} (${(1000 / media).toFixed(1)} fps), p50 ${q(0.5)}, p95 ${q(0.95)}, p99 ${q(0.99)}, max ${ms[ms.length - 1].toFixed(2)}`);
    console.log(`  frames over 20 ms: ${ms.filter((x) => x > 20).length} of ${ms.length}`);
    console.log(`  video frames presented per second: screen ${r.quadros.slice(0, 2).map((n) => (n / SEGUNDOS).toFixed(1)).join(' + ')}, webcam ${(r.quadros[2] / SEGUNDOS).toFixed(1)}`);
    return r;
  };
  const r = relatar('preview with zoom, cursor, clicks and webcam', await medir(''));
  console.log(`binary: ${process.env.NODI_BINARIO}`);
  console.log(`window ${r.janela.join('x')} @${r.dpr}, recording ${LARGURA}x${ALTURA} 30 fps, webcam 160x120, ${SEGUNDOS} s measured`);
  await buscarNaRegua(app, 0.5);
  relatar(
    'screen video alone',
    await medir(`
      for (const css of ['.pv-webcam', '.pv-cursor', '.ln']) document.querySelector(css).style.display = 'none';
      const c = document.querySelector('.pv-camera');
      new MutationObserver(() => c.style.transform && (c.style.transform = '')).observe(c, { attributes: true });
      c.style.transform = '';`),
  );
});
