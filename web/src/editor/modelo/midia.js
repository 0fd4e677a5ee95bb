// Addresses the page loads project files and the preview mix from (the
// back end's loopback media server).
import { invoke } from '../../ponte.js';

export function enderecosDe({ base, audio }) {
  return {
    arquivo: (caminho) => base + caminho.split('/').filter(Boolean).map((s) => '/' + encodeURIComponent(s)).join(''),
    audio: (versao) => `${audio}?v=${versao}`,
  };
}

export function carregarMidia(chamar = invoke) {
  return chamar('enderecos_midia').then(enderecosDe);
}
