import assert from 'node:assert/strict';
import { test } from 'node:test';
import { previaWebcam } from './comandos.js';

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
