// The camera and cursor tracks the preview samples: fetched once per change
// of what they depend on, after a short pause; a failure keeps the old one
// and a superseded answer is dropped.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../ponte.js';
import { lerTrilha } from './geometria.js';

export const ESPERA_CAMERA_MS = 120;
export const ESPERA_CURSOR_MS = 150;

// Runs `pedir` `espera` ms after the last call; only the newest answer is
// handed to `aoChegar`.
export function pedidoAdiado(pedir, aoChegar, espera, relogio = globalThis) {
  let timer = null;
  let geracao = 0;
  return {
    agendar(...args) {
      relogio.clearTimeout(timer);
      const g = ++geracao;
      timer = relogio.setTimeout(() => {
        Promise.resolve()
          .then(() => pedir(...args))
          .then(
            (r) => g === geracao && aoChegar(r),
            () => {},
          );
      }, espera);
    },
    cancelar() {
      relogio.clearTimeout(timer);
      geracao++;
    },
  };
}

function usarPedido(pedir, espera, chave, ativo, args) {
  const [trilha, setTrilha] = useState(null);
  const pedido = useRef(null);
  pedido.current ??= pedidoAdiado(pedir, (bytes) => setTrilha(lerTrilha(bytes)), espera);
  const ultimo = useRef(args);
  ultimo.current = args;
  useEffect(() => {
    if (ativo) pedido.current.agendar(ultimo.current);
  }, [chave, ativo]);
  useEffect(() => () => pedido.current.cancelar(), []);
  return trilha;
}

const pedirCamera = (zooms) => invoke('trilha_camera', { zooms });
const pedirCursor = (ajuste) => invoke('trilha_cursor', { ajuste });

export function usarTrilhas({ edicao, carregado, temCursor, cursorInfo }) {
  const zooms = edicao?.zooms ?? [];
  const camera = usarPedido(pedirCamera, ESPERA_CAMERA_MS, JSON.stringify(zooms), carregado && !!edicao, zooms);
  const c = edicao?.cursor ?? {};
  const chaveCursor = JSON.stringify([c.suavizacao, c.esconder_parado, c.apos, c.esconder]);
  const cursor = usarPedido(
    pedirCursor,
    ESPERA_CURSOR_MS,
    chaveCursor + '|' + JSON.stringify(cursorInfo ?? null),
    carregado && temCursor && !!edicao,
    { ...c },
  );
  return { camera, cursor };
}
