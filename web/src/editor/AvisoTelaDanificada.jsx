// The notice for a project whose screen video is damaged (the back end's
// probe on opening): the preview and the export may stop short. Until the
// user closes it.
import { useState } from 'react';
import { IconX } from '@tabler/icons-react';
import { usarT } from '../i18n/usarT.js';

export function AvisoTelaDanificada() {
  const t = usarT();
  const [aberto, setAberto] = useState(true);
  if (!aberto) return null;
  return (
    <div className="aviso erro aviso-tela-danificada" role="alert">
      <span>{t('editor.telaDanificada')}</span>
      <button type="button" className="botao-icone" aria-label={t('comum.fechar')} onClick={() => setAberto(false)}>
        <IconX size={14} />
      </button>
    </div>
  );
}
