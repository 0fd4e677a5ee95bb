import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke, noShell, rotulo } from './ponte.js';
import { avisarPronta } from './prontidao.js';

function Inicio() {
  return <div className="inicio">Nodi</div>;
}

createRoot(document.getElementById('raiz')).render(
  <StrictMode>
    <Inicio />
  </StrictMode>,
);

if (noShell() && rotulo() === 'main') {
  avisarPronta(invoke).catch((e) => console.error('janela_pronta:', e));
}
