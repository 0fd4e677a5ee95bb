// The editor's place until it is built: the title bar and the way back.
import { BarraTitulo } from '../principal/BarraTitulo.jsx';
import { usarT } from '../i18n/usarT.js';

export default function Editor({ caminho, onVoltar }) {
  const t = usarT();
  return (
    <>
      <BarraTitulo />
      <div className="tela-vazia editor" data-caminho={caminho}>
        <button type="button" className="botao botao-secundario" onClick={onVoltar}>
          {t('editor.voltarInicio')}
        </button>
      </div>
    </>
  );
}
