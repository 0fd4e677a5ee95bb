// The page every window loads: protections, settings, language and theme,
// then the view of this window's label.
import { lazy, StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { listen, noShell, rotulo } from './ponte.js';
import { instalarProtecoes } from './boot/protecoes.js';
import { sequenciaPronta } from './boot/prontidao.js';
import { definirIdioma, normalizarIdioma } from './i18n/traducao.js';
import { aplicarTema } from './tema/tema.js';
import { configLer } from './comandos.js';
import { JanelaPrincipal } from './principal/JanelaPrincipal.jsx';
import { agendarAtualizacoes } from './atualizacao/atualizacao.js';
import { escolherVista } from './boot/vistas.js';
import './tema/base.css';

const PAGINAS = {
  sobre: lazy(() => import('./sobre/JanelaSobre.jsx')),
  barra: lazy(() => import('./gravacao/Barra.jsx')),
  desenho: lazy(() => import('./gravacao/Desenho.jsx')),
  overlay: lazy(() => import('./gravacao/Overlay.jsx')),
  previa: lazy(() => import('./editor/preview/PaginaPrevia.jsx')),
};

// After the main window's first render; a hidden window gets no animation
// frames, so the rendered tree itself says when.
let pronta = false;
function prontaUmaVez() {
  if (pronta) return;
  pronta = true;
  sequenciaPronta();
}

instalarProtecoes();
const raiz = createRoot(document.getElementById('root'));
const janela = rotulo();
// Which view this page is, for anyone looking at the document.
document.documentElement.dataset.janela = janela;

if (noShell()) listen('idioma', (p) => definirIdioma(normalizarIdioma(p)));

configLer()
  .catch(() => null)
  .then((config) => {
    definirIdioma(normalizarIdioma(config?.idioma));
    const vista = escolherVista(janela);
    if (vista.transparente) document.documentElement.classList.add('transparente');
    if (vista.tema && config) aplicarTema(config.tema);
    if (vista.pagina === 'main') {
      raiz.render(
        <StrictMode>
          <JanelaPrincipal aoMontar={prontaUmaVez} />
        </StrictMode>,
      );
      agendarAtualizacoes();
      return;
    }
    const Pagina = PAGINAS[vista.pagina];
    raiz.render(
      <Suspense fallback={null}>
        <Pagina />
      </Suspense>,
    );
  });
