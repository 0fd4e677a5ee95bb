// A window chosen in the start screen's window strip is recorded at its
// own size (its frame, cut to even sizes).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, clicar, comNodi, esperarInicio, exec, gravarUmSegundo, sondarVideo } from './nodi.mjs';

// The window's size on screen with the window manager's frame.
async function tamanhoComMoldura(xid) {
  const { stdout: info } = await exec('xwininfo', ['-id', String(xid)]);
  const largura = Number(/Width: (\d+)/.exec(info)[1]);
  const altura = Number(/Height: (\d+)/.exec(info)[1]);
  const { stdout: prop } = await exec('xprop', ['-id', String(xid), '_NET_FRAME_EXTENTS']);
  const [e, d, c, b] = (/= (.*)$/m.exec(prop)?.[1] ?? '0, 0, 0, 0').split(',').map(Number);
  return { largura: largura + e + d, altura: altura + c + b };
}

test('a window recorded from the window strip gives a video of that window\'s size', async () => {
  const titulo = `Alvo nodi ${process.pid}`;
  const xterm = spawn('xterm', ['-T', titulo, '-geometry', '70x20+240+160', '-e', 'sleep', '300'], { stdio: 'ignore' });
  try {
    const xid = await aguardar(
      async () => {
        const { stdout } = await exec('xdotool', ['search', '--onlyvisible', '--name', `^${titulo}$`]).catch(() => ({ stdout: '' }));
        return Number(stdout.split('\n').filter(Boolean)[0]) || null;
      },
      { limiteMs: 20000, descricao: 'the xterm on screen' },
    );
    await comNodi(
      {
        config: {
          idioma: 'pt-BR',
          fonte: 'janela',
          contagem: 0,
          sistema: { ativo: false, dispositivo: null },
          microfone: { ativo: false, dispositivo: null },
        },
      },
      async (app) => {
        await esperarInicio(app);
        await clicar(app, '.janela-item', null, { limiteMs: 20000 });
        // The xterm's own item, by its title.
        await aguardar(
          () =>
            app.executar(
              `const i = [...document.querySelectorAll('.janela-item')].find((b) => b.title === arguments[0]);
               if (!i) return false;
               i.click();
               return i.classList.contains('sel');`,
              [titulo],
            ),
          { limiteMs: 20000, descricao: 'the xterm in the window strip, chosen' },
        );
        const esperado = await tamanhoComMoldura(xid);
        const [projeto] = await gravarUmSegundo(app);
        const v = await sondarVideo(path.join(projeto.caminho, 'midia', 'tela.mp4'));
        assert.deepEqual([v.largura, v.altura], [esperado.largura & ~1, esperado.altura & ~1]);
        assert.deepEqual([projeto.largura, projeto.altura], [v.largura, v.altura]);
      },
    );
  } finally {
    xterm.kill('SIGTERM');
  }
});
