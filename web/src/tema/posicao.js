// Placement of floating lists and menus inside the window.

// Under the button when the list then ends 8 px above the window's bottom,
// else above it, never closer than 8 px to the top.
export function posicaoLista(botao, alturaLista, alturaJanela) {
  const abaixo = botao.bottom + 4;
  if (abaixo + alturaLista <= alturaJanela - 8) return { left: botao.left, top: abaixo, width: botao.width };
  return { left: botao.left, top: Math.max(8, botao.top - 4 - alturaLista), width: botao.width };
}

// Keeps a box at least 8 px inside the window.
export function dentroDaJanela(x, y, largura, altura, lj, aj) {
  return { left: Math.max(8, Math.min(x, lj - 8 - largura)), top: Math.max(8, Math.min(y, aj - 8 - altura)) };
}
