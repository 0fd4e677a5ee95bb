// What a window renders, from its label. Unknown labels get the overlay.
export function escolherVista(rotulo) {
  switch (rotulo) {
    case 'main':
      return { pagina: 'main', tema: true, transparente: false };
    case 'sobre':
      return { pagina: 'sobre', tema: true, transparente: false };
    case 'previa':
      return { pagina: 'previa', tema: true, transparente: false };
    case 'barra':
    case 'desenho':
      return { pagina: rotulo, tema: false, transparente: true };
    default:
      return { pagina: 'overlay', tema: false, transparente: true };
  }
}
