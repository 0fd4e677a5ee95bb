// Route changes on the recording events.
export function proximaRota(rota, evento, carga) {
  if (evento === 'gravacao-concluida') return { tipo: 'editor', caminho: carga?.caminho };
  if (evento === 'gravacao-fase') {
    if (carga === 'salvando') return { tipo: 'salvando' };
    if (carga === 'ocioso' && rota.tipo === 'salvando') return { tipo: 'inicio' };
  }
  return rota;
}
