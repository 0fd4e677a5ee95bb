// The start screen's level meters on the test display's sound server: a
// tone played into the output sink lifts the system meter; the microphone,
// switched off, stays at zero although a tone reaches its source too, which
// it shows once switched on.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, clicar, comNodi, esperar, esperarInicio, exec } from './nodi.mjs';

// What the sound server says about the output while the tone plays: its
// volume and mute, who reads it, and the peak a fresh reader of its monitor sees.
async function diagnosticoPulse() {
  const saida = async (args) => (await exec('pactl', args).catch((e) => ({ stdout: String(e) }))).stdout ?? '';
  const pico = await new Promise((resolver) => {
    const p = spawn('parec', ['--device=nodi_saida.monitor', '--format=s16le', '--channels=1', '--rate=48000'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let maior = 0;
    p.stdout.on('data', (b) => {
      for (let i = 0; i + 1 < b.length; i += 2) maior = Math.max(maior, Math.abs(b.readInt16LE(i)));
    });
    setTimeout(() => {
      p.kill('SIGTERM');
      resolver(maior / 32768);
    }, 700);
  });
  const sinks = (await saida(['list', 'sinks'])).split('\n').filter((l) => /Name:|Mute:|^\s*Volume:|State:/.test(l)).map((l) => l.trim());
  return `pulse: monitor peak ${pico.toFixed(3)}; sinks ${JSON.stringify(sinks)}; source-outputs ${JSON.stringify(await saida(['list', 'short', 'source-outputs']))}; sink-inputs ${JSON.stringify(await saida(['list', 'short', 'sink-inputs']))}`;
}

// Plays `arquivo` into `sink` until stopped; returns the stopper.
function tocar(arquivo, sink) {
  const p = spawn('paplay', [`--device=${sink}`, arquivo], { stdio: 'ignore' });
  return () => {
    if (p.exitCode === null) p.kill('SIGTERM');
  };
}

test('a tone into the output lifts the system meter above half; the microphone switched off stays at zero', () =>
  comNodi(
    {
      config: {
        idioma: 'pt-BR',
        sistema: { ativo: true, dispositivo: null },
        microfone: { ativo: false, dispositivo: null },
      },
    },
    async (app) => {
      const tom = path.join(app.pasta, 'tom.wav');
      // 1 kHz at -3 dBFS: about 0.95 on the meters' 60 dB scale.
      await exec('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', tom, 'synth', '20', 'sine', '1000', 'gain', '-3']);
      const tomMic = path.join(app.pasta, 'tom-mic.wav');
      await exec('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', tomMic, 'synth', '20', 'sine', '700', 'gain', '-3']);

      await esperarInicio(app);
      // The meters are fed only while the document is visible.
      await aguardar(() => app.executar("return document.visibilityState === 'visible'"), {
        limiteMs: 30000,
        descricao: 'main visible',
      });
      await aguardar(() => app.executar("return document.querySelectorAll('.cartao-entradas .medidor').length === 2"), {
        descricao: 'the two meters',
      });
      assert.deepEqual(
        await app.executar("return [...document.querySelectorAll('.cartao-entradas .medidor')].map((m) => m.classList.contains('desligado'))"),
        [false, true],
      );
      // The highest value each meter was given, from now on.
      await app.executar(`window.__maximos = [0, 0];
        const medidores = [...document.querySelectorAll('.cartao-entradas .medidor')];
        const ler = () => medidores.forEach((m, i) => {
          const n = Number(m.style.getPropertyValue('--n') || 0);
          if (n > window.__maximos[i]) window.__maximos[i] = n;
        });
        medidores.forEach((m) => new MutationObserver(ler).observe(m, { attributes: true, attributeFilter: ['style'] }));`);
      // The raw level messages, to tell a silent back end from a page that drops them.
      await app.executar(`window.__mensagens = { n: 0, ultima: null };
        const entregar = window.__NODI__.canal;
        window.__NODI__.canal = (id, v) => {
          window.__mensagens.n += 1;
          window.__mensagens.ultima = v;
          return entregar(id, v);
        };`);
      await esperar(1000);
      assert.deepEqual(await app.executar('return window.__maximos'), [0, 0], 'silence before the tone');

      const pararTom = tocar(tom, 'nodi_saida');
      const pararMic = tocar(tomMic, 'nodi_mic_sink');
      const inicio = Date.now();
      try {
        await aguardar(async () => (await app.executar('return window.__maximos[0]')) > 0.5, {
          limiteMs: 30000,
          descricao: 'the system meter above half',
        }).catch(async (e) => {
          const estado = await app.executar('return [document.visibilityState, window.__maximos, window.__mensagens]').catch(() => null);
          const pulso = await diagnosticoPulse();
          throw new Error(
            `${e.message}; page ${JSON.stringify(estado)}; listar_audio ${JSON.stringify(await app.chamar('listar_audio').catch((x) => String(x)))}; ${pulso}`,
          );
        });
        console.log(`# the system meter passed half ${Date.now() - inicio} ms after the tone began`);
        await esperar(2000);
        const [sistema, microfone] = await app.executar('return window.__maximos');
        assert.ok(sistema > 0.8, `system level ${sistema}`);
        assert.equal(microfone, 0, 'the microphone meter while switched off');
        assert.equal(await app.executar("return Number(document.querySelectorAll('.cartao-entradas .medidor')[1].style.getPropertyValue('--n') || 0)"), 0);
        // The same tone does reach the microphone once it is switched on.
        await clicar(app, '.cartao-entradas [role=switch][aria-label=Microfone]');
        await aguardar(async () => (await app.executar('return window.__maximos[1]')) > 0.5, {
          limiteMs: 20000,
          descricao: 'the microphone meter above half once on',
        });
      } finally {
        pararTom();
        pararMic();
      }
    },
  ));
