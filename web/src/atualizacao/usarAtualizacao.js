import { useSyncExternalStore } from 'react';
import { atualizador } from './atualizacao.js';

export function usarAtualizacao() {
  return useSyncExternalStore(atualizador.assinar, atualizador.estado);
}
