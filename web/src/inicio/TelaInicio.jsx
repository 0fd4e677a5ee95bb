// The start screen's place until it is built: the page takes its callback
// already, so the shell around it does not change when it arrives.
import { usarT } from '../i18n/usarT.js';

export default function TelaInicio() {
  const t = usarT();
  return (
    <div className="tela-vazia inicio">
      <div className="titulo-secao">{t('inicio.titulo')}</div>
    </div>
  );
}
