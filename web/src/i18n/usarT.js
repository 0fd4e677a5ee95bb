import { Fragment, createElement, useSyncExternalStore } from 'react';
import { assinarIdioma, idiomaAtual, t, tPedacos } from './traducao.js';

// Re-renders the caller when the language changes.
export function usarT() {
  useSyncExternalStore(assinarIdioma, idiomaAtual);
  return t;
}

export function tRico(chave, valores) {
  return createElement(
    Fragment,
    null,
    ...tPedacos(chave, valores).map((p, i) =>
      p !== null && typeof p === 'object' ? createElement(Fragment, { key: i }, p) : p === true || p === false || p == null ? '' : String(p),
    ),
  );
}
