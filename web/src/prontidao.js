// The window is shown by the back end once its page can paint: fonts loaded
// and a real size (a hidden window may start at 0 x 0).

export function esperarTamanho(janela = window, passoMs = 16) {
  return new Promise((resolver) => {
    const pronto = () => janela.innerWidth > 0 && janela.innerHeight > 0;
    if (pronto()) return resolver();
    const olhar = () => {
      if (!pronto()) return;
      janela.removeEventListener('resize', olhar);
      clearInterval(relogio);
      resolver();
    };
    janela.addEventListener('resize', olhar);
    const relogio = setInterval(olhar, passoMs);
  });
}

export async function avisarPronta(invoke, documento = document, janela = window) {
  await documento.fonts.ready;
  await esperarTamanho(janela);
  await invoke('janela_pronta');
}
