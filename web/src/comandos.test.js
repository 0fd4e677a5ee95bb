import assert from 'node:assert/strict';
import { test } from 'node:test';
import { abrirPasta, aoFalharPasta, mostrarNaPasta, previaWebcam } from './comandos.js';

// The back end applies a stop only while no later start was sent: a second
// stop of the same preview would end the next one.
test('a webcam preview sends one stop however often it is stopped', async () => {
  const enviados = [];
  const chamar = async (cmd) => {
    enviados.push(cmd);
    return cmd === 'previa_webcam' ? 'sintetica:0' : null;
  };
  const p = previaWebcam(null, () => {}, chamar);
  p.parar(); // the clean-up, while the start is still opening
  await p.pronta;
  await p.parar();
  assert.deepEqual(enviados, ['previa_webcam', 'desligar_previa_webcam']);
});

// Outside the shell every command fails, as one with no file manager on the
// bus does: the path reaches whoever shows the notice, until it stops.
test('a folder that could not be opened or shown is told with its path', async () => {
  const vistos = [];
  const parar = aoFalharPasta((c) => vistos.push(c));
  const aviso = console.warn;
  console.warn = () => {};
  try {
    await abrirPasta('/home/u/Vídeos/Nodi');
    await mostrarNaPasta('/home/u/Vídeos/Nodi/a.mp4');
    parar();
    await abrirPasta('/outra');
  } finally {
    console.warn = aviso;
  }
  assert.deepEqual(vistos, ['/home/u/Vídeos/Nodi', '/home/u/Vídeos/Nodi/a.mp4']);
});
