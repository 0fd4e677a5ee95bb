// The page of the preview's own view, over the editor's stage: the stage
// drawn with the real player, from the state the editor's page sends. It
// takes no input (the pointer reaches the editor's page beneath, which
// keeps every gesture).
import { useCallback, useEffect, useRef, useState } from 'react';
import { emit, listen } from '../../ponte.js';
import { carregarMidia } from '../modelo/midia.js';
import { EVENTO_COMANDO, EVENTO_ESTADO, EVENTO_PRONTA, EVENTO_TIQUE, ServoReprodutor } from './remoto.js';
import Previa from './Previa.jsx';

export default function PaginaPrevia() {
  const [estado, setEstado] = useState(null);
  const [midia, setMidia] = useState(null);
  const servo = useRef(null);
  if (!servo.current) servo.current = new ServoReprodutor((t) => emit(EVENTO_TIQUE, t, 'main').catch(() => {}));

  useEffect(() => {
    let vivo = true;
    carregarMidia().then(
      (m) => vivo && setMidia(m),
      (e) => console.warn('enderecos_midia:', e),
    );
    const soltar = [
      listen(EVENTO_ESTADO, (p) => vivo && setEstado(p && typeof p === 'object' ? p : null)),
      listen(EVENTO_COMANDO, (c) => servo.current.aplicar(c)),
    ];
    emit(EVENTO_PRONTA, null, 'main').catch(() => {});
    return () => {
      vivo = false;
      soltar.forEach((f) => f());
    };
  }, []);

  const aoReprodutor = useCallback((r) => servo.current.ligar(r), []);
  const aoQuadro = useCallback(() => servo.current.marcarQuadro(), []);

  if (!estado?.abertura || !midia) return null;
  return (
    <Previa
      modo="imagem"
      abertura={estado.abertura}
      gravacao={estado.gravacao}
      edicao={estado.edicao}
      selecao={estado.selecao}
      duracao={estado.duracao}
      cursorInfo={estado.cursorInfo}
      midia={midia}
      onReprodutor={aoReprodutor}
      onPrimeiroQuadro={aoQuadro}
      quadroFixo={estado.quadro}
    />
  );
}
